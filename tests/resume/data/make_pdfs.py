#!/usr/bin/env python3
"""Writes the tiny PDF fixtures of the resume tests by hand (no PDF library needed).

resume.pdf: two pages of Helvetica text. locked.pdf: one page behind the standard security
handler with a user password (its /O and /U entries match no password, so it never opens).
slow.pdf: about 100 KB whose one compressed page holds millions of text operators; the PDF
library needs several seconds of processor time for it, as for the damaged files seen in use.
Run from this folder: python3 make_pdfs.py
"""


def pdf(pages, encrypt=False, raw_page=None):
    objs = []

    def add(body):
        objs.append(body)
        return len(objs)

    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    pages_id = len(objs) + 1 + 2 * len(pages)  # after every page and its content
    kids = []
    if raw_page is not None:  # one page of the given operators, compressed
        import zlib
        pages_id += 2
        stream = zlib.compress(raw_page, 9)
        content = add(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(stream) + stream + b"\nendstream")
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] "
                        b"/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>"
                        % (pages_id, font, content)))
    for lines in pages:
        ops = [b"BT /F1 11 Tf 72 760 Td 14 TL"]
        for line in lines:
            esc = line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
            ops.append(b"(" + esc.encode("latin-1") + b") Tj T*")
        ops.append(b"ET")
        stream = b"\n".join(ops)
        content = add(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] "
                        b"/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>"
                        % (pages_id, font, content)))
    assert add(b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) +
               b"] /Count %d >>" % len(kids)) == pages_id
    catalog = add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
    enc = None
    if encrypt:
        enc = add(b"<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + b"11" * 32 + b"> /U <" +
                  b"22" * 32 + b"> >>")

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    trailer = b"<< /Size %d /Root %d 0 R" % (len(objs) + 1, catalog)
    if enc:
        trailer += b" /Encrypt %d 0 R /ID [<%s> <%s>]" % (enc, b"ab" * 16, b"ab" * 16)
    out += b"trailer\n" + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def slow_pdf(lines=12500):
    row = b"(ab) Tj 3 0 Td " * 200 + b"-600 1 Td "
    return pdf([], raw_page=b"BT /F1 1 Tf 0 0 Td " + row * lines + b"ET")


if __name__ == "__main__":
    with open("resume.pdf", "wb") as f:
        f.write(pdf([
            ["Asha Rao", "Senior Data Engineer | Platform", "asha.rao@example.com  +91 98450 12345",
             "Building data platforms for 8 years.", "Skills: Python, Spark, Airflow"],
            ["Education: B.Tech", "Page two line"],
        ]))
    with open("locked.pdf", "wb") as f:
        f.write(pdf([["Hidden text"]], encrypt=True))
    with open("slow.pdf", "wb") as f:
        f.write(slow_pdf())
