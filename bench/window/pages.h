// The pages both benchmark windows serve, so the two differ only in their window code.
// "start": a small page that tells /ready once loaded. "list": 400 job rows in a scrolled
// pane; "log": a run view's log of 2,000 lines that grows by five lines every 100 ms. The two
// scrolled pages scroll their pane by 12 px a frame for four seconds, there and back, and
// send to /result?<text> what requestAnimationFrame saw: "fps=<n> p95_ms=<n> long=<frames over 50 ms>".
#pragma once

#include <string>

namespace quorvel::bench {

inline std::string PageHTML(const std::string& name) {
  const std::string head = R"(<!doctype html><html><head><meta charset="utf-8"><title>bench</title><style>
body{margin:0;font:14px system-ui,sans-serif;background:#fafafa;color:#222}
#pane{height:100vh;overflow:auto}
.row{display:flex;gap:12px;align-items:center;padding:8px 16px;border-bottom:1px solid #ddd;background:#fff}
.row .t{flex:1;font-weight:600}.row .c{width:220px;color:#555}.row .s{width:60px;text-align:right}
.row button{border:1px solid #aaa;border-radius:4px;background:#f0f0f0;padding:2px 8px}
.log{font:12px ui-monospace,monospace;white-space:pre-wrap;padding:8px 16px}
.log div:nth-child(odd){background:#f3f3f3}
</style></head><body>)";
  const std::string measure = R"(<script>
const pane = document.getElementById('pane');
function measure() {
  const frames = []; let last = 0, dir = 1; const t0 = performance.now();
  function step(t) {
    if (last) frames.push(t - last);
    last = t;
    const before = pane.scrollTop;
    pane.scrollTop += 12 * dir;
    if (pane.scrollTop === before) dir = -dir;
    if (t - t0 < 4000) { requestAnimationFrame(step); return; }
    const sorted = frames.slice().sort((a, b) => a - b);
    const p95 = sorted[Math.floor(0.95 * (sorted.length - 1))] || 0;
    const secs = frames.reduce((a, b) => a + b, 0) / 1000;
    const text = 'fps=' + (frames.length / secs).toFixed(1) + ' p95_ms=' + p95.toFixed(1) +
        ' long=' + frames.filter(f => f > 50).length;
    fetch('/result?' + encodeURIComponent(text));
  }
  requestAnimationFrame(step);
}
window.addEventListener('load', () => setTimeout(measure, 500));
</script>)";
  if (name == "list") {
    std::string rows;
    for (int i = 0; i < 400; ++i)
      rows += "<div class=row><span class=t>Senior Backend Engineer " + std::to_string(i) +
              "</span><span class=c>Acme Software Pvt Ltd, Pune</span><span class=s>" +
              std::to_string(40 + i % 60) + ".0</span><button>Open</button><button>Applied</button></div>";
    return head + "<div id=pane>" + rows + "</div>" + measure + "</body></html>";
  }
  if (name == "log") {
    const std::string grow = R"(<script>
const log = document.getElementById('log');
let n = 0;
function add(k) {
  const f = document.createDocumentFragment();
  for (let i = 0; i < k; ++i, ++n) {
    const d = document.createElement('div');
    d.textContent = '10:42:' + String(n % 60).padStart(2, '0') + '  info  Looking at job ' + n +
        ': Senior Backend Engineer @ Acme Software - score 71.5, applying';
    f.appendChild(d);
  }
  log.appendChild(f);
}
add(2000);
setInterval(() => add(5), 100);
</script>)";
    return head + "<div id=pane><div class=log id=log></div></div>" + grow + measure + "</body></html>";
  }
  return head +
         "<p>Quorvel</p><script>window.addEventListener('load', () => "
         "fetch('/ready'));</script></body></html>";
}

}  // namespace quorvel::bench
