// Work lists: Needs you, Close calls (with the new-close-calls badge) and Company sites.
// Rows are built with el(); outside texts never pass through innerHTML. A list is a table whose
// rows are drawn once into a fragment; rows out of view skip layout (60-lists.css), so every row
// is in the page (find-in-page and screen readers reach it) and long lists draw fast.
modules.lists = (() => {
  const kCompany = 'company site';
  const isCompanyRow = (r) => String(r.reason || '').startsWith(kCompany);
  const worldPortal = () => (currentPortal() === 'linkedin' ? 'linkedin' : 'naukri');
  const worldName = () => (worldPortal() === 'linkedin' ? 'LinkedIn' : 'Naukri');
  const list = (v) => (Array.isArray(v) ? v : []);
  const kBatch = 500; // the most ids mark-jobs takes at once

  const kKinds = [
    ['score', 'Score'],
    ['match', 'Skills match'],
    ['salary', 'Salary'],
    ['tag', 'One skill tag'],
    ['role', 'Occupation'],
    ['ai', 'AI check'],
    ['experience', 'Experience'],
  ];
  const kindLabel = (k) => (kKinds.find((x) => x[0] === k) || [k, k])[1];

  // MM-DD HH:MM of a YYYY-MM-DDTHH:MM:SS time.
  const shortWhen = (w) => String(w || '').replace('T', ' ').slice(5, 16);
  const plural = (n, one, many) => n + ' ' + (n === 1 ? one : many);

  // A site's short name: the host without a leading "www.", or the address itself.
  function shortSite(s) {
    const u = safeURL(s);
    return u ? u.hostname.replace(/^www\./, '') : String(s || '');
  }

  function pill(portal) {
    const li = portal === 'linkedin';
    return el('span', { className: 'pill ' + (li ? 'pill-linkedin' : 'pill-naukri') }, li ? 'LinkedIn' : 'Naukri');
  }

  // Rows are built with plain DOM calls and cloned parts: a list may hold thousands.
  function btn(label, cls, title) {
    const b = document.createElement('button');
    b.className = 'btn ' + (cls || '');
    b.type = 'button';
    b.textContent = label;
    if (title) b.title = title;
    return b;
  }

  // Runs an action with its button disabled; errors are toasted. Gives true on success.
  async function attempt(b, fn) {
    b.disabled = true;
    try {
      await fn();
      return true;
    } catch (e) {
      toast(e.message);
      return false;
    } finally {
      b.disabled = false;
    }
  }

  function fallbackCopy(text) {
    const ta = el('textarea', { value: text, readOnly: true });
    ta.style.position = 'fixed';
    ta.style.opacity = '0';
    document.body.appendChild(ta);
    ta.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch (e) {
      ok = false;
    }
    ta.remove();
    return ok;
  }

  // Copies the row's company link when known, else its job link.
  async function copyLink(row, b, message) {
    const link = row.company_url || row.url;
    if (!link) {
      toast('No link saved for this job.');
      return;
    }
    let ok = false;
    try {
      if (navigator.clipboard && navigator.clipboard.writeText) {
        await navigator.clipboard.writeText(link);
        ok = true;
      }
    } catch (e) {
      ok = false;
    }
    if (!ok) fallbackCopy(link);
    toast(message || 'Link copied');
    b.replaceChildren('✓');
    setTimeout(() => b.replaceChildren(copyIcon()), 1500);
  }

  // Two overlapping sheets, drawn (the copy glyphs are missing from many fonts).
  let copyShape = null;
  function copyIcon() {
    if (!copyShape) copyShape = drawCopyIcon();
    return copyShape.cloneNode(true);
  }
  function drawCopyIcon() {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 16 16');
    svg.setAttribute('width', '12');
    svg.setAttribute('height', '12');
    svg.setAttribute('aria-hidden', 'true');
    for (const [x, y] of [[5, 5], [2, 2]]) {
      const r = document.createElementNS(ns, 'rect');
      r.setAttribute('x', String(x));
      r.setAttribute('y', String(y));
      r.setAttribute('width', '9');
      r.setAttribute('height', '9');
      r.setAttribute('rx', '2');
      r.setAttribute('fill', x === 5 ? 'currentColor' : 'none');
      r.setAttribute('fill-opacity', '0.25');
      r.setAttribute('stroke', 'currentColor');
      r.setAttribute('stroke-width', '1.5');
      svg.appendChild(r);
    }
    return svg;
  }

  function copyBtn(row, title, message) {
    const b = btn('', 'icon copy', title);
    b.appendChild(copyIcon());
    b.setAttribute('aria-label', title);
    b.onclick = () => copyLink(row, b, message);
    return b;
  }

  // A list of `kind` (its column layout in 60-lists.css). The buttons' column has a header only
  // screen readers hear.
  function table(kind, head, rows) {
    const body = document.createElement('tbody');
    const frag = document.createDocumentFragment();
    for (const r of rows) frag.appendChild(r);
    body.appendChild(frag);
    const th = head.map((h) => (h ? el('th', { scope: 'col' }, h) : el('th', { scope: 'col', className: 'acts' }, el('span', { className: 'sr-only' }, 'Actions'))));
    return el('table', { className: 'list list-' + kind }, el('thead', {}, el('tr', {}, th)), body);
  }

  // The Job cell: title, copy button, then any extras (pill, badge line, site link).
  function jobCell(r, copyTitle, copyMessage, ...extra) {
    return el(
      'td',
      { className: 'job' },
      r.isNew ? [el('span', { className: 'pill pill-new' }, 'New'), ' '] : null,
      el('span', { className: 'jobtitle' }, r.title || ''),
      ' ',
      copyBtn(r, copyTitle, copyMessage),
      ...extra
    );
  }

  // A button that marks the job, toasts `done` and redraws with `reload`.
  function markOn(b, r, action, done, reload) {
    b.onclick = async () => {
      if (await attempt(b, () => mark(r, action))) {
        toast(done);
        reload();
      }
    };
    return b;
  }

  const loading = (box) => box.replaceChildren(el('p', { className: 'muted' }, 'Loading…'));

  // A list of the profile's `path` for `box`, shown as loading meanwhile: the rows, or null
  // when the fetch failed (the box emptied, the failure shown) or a later fetch of `turn` began.
  async function fetchList(box, turn, path) {
    const current = turn();
    loading(box);
    let rows;
    try {
      rows = list(await api('GET', pp(path)));
    } catch (e) {
      if (current()) box.replaceChildren();
      toast(e.message);
      return null;
    }
    return current() ? rows : null;
  }

  function openJob(row, b, okText) {
    return attempt(b, async () => {
      await api('POST', pp('open-job'), { url: row.url });
      if (okText) toast(okText);
    });
  }

  function mark(row, action) {
    return api('POST', pp('mark-job'), { portal: row.portal === 'linkedin' ? 'linkedin' : 'naukri', job_id: row.id, action });
  }

  // Re-apply from a list: the button stays disabled on success (the run has begun).
  async function reapplyFrom(row, b, question, after) {
    if (!confirm(question)) return;
    b.disabled = true;
    try {
      await api('POST', pp('reapply'), { job_id: row.id });
    } catch (e) {
      toast(e.message);
      b.disabled = false;
      return;
    }
    after();
  }

  // ---- Needs you ----

  const ndTurn = turns();
  async function loadNeeds() {
    const box = $('nd-list');
    if (!box || !S.profile) return;
    const portal = worldPortal();
    $('nd-title').textContent = 'Needs you - ' + worldName();
    const all = await fetchList(box, ndTurn, 'needs-you');
    if (!all) return;
    const rows = all.filter((r) => r.portal === portal && !isCompanyRow(r));
    $('nd-title').textContent = 'Needs you - ' + worldName() + (rows.length ? ' (' + rows.length + ')' : '');
    if (!rows.length) {
      box.replaceChildren(el('p', { className: 'muted' }, 'Nothing waiting for you here.'));
      return;
    }
    box.replaceChildren(table('needs', ['Score', 'Job', 'Company', 'Why', 'When', ''], rows.map(needsRow)));
  }

  function needsRow(r) {
    const open = btn('Open', 'small');
    open.onclick = () => openJob(r, open, 'Opened in the Naukri browser');
    const acts = [open];
    if (r.can_apply) {
      const re = btn('Re-apply', 'small primary');
      re.onclick = () =>
        reapplyFrom(r, re, 'Re-apply to ' + r.title + ' @ ' + r.company + ' now?', () => {
          resetLog();
          show('live');
          toast('Re-applying. Watch the status here.');
        });
      acts.push(re);
    }
    return el(
      'tr',
      {},
      el('td', { className: 'num' }, String(Math.round(Number(r.score) || 0))),
      jobCell(r, 'Copy job link', r.company_url ? 'Company apply link copied' : 'Link copied', ' ', pill(r.portal)),
      el('td', { className: 'co' }, r.company || ''),
      el('td', { className: 'why' }, r.reason || ''),
      el('td', { className: 'when' }, shortWhen(r.when)),
      el('td', { className: 'acts' }, ...acts)
    );
  }

  // ---- Close calls ----

  const seenKey = (portal) => 'ccSeen_' + S.profile + '_' + portal;
  function seenGet(portal) {
    try {
      return localStorage.getItem(seenKey(portal)) || '';
    } catch (e) {
      return '';
    }
  }
  function seenSet(portal, v) {
    try {
      localStorage.setItem(seenKey(portal), v);
    } catch (e) {
      /* storage unavailable: nothing is remembered */
    }
  }

  let ccFilter = '';
  const ccTurn = turns();
  async function loadClose() {
    const box = $('cc-list');
    if (!box || !S.profile) return;
    const portal = worldPortal();
    const chips = $('cc-chips');
    const all = $('cc-removeall');
    $('cc-title').textContent = 'Close calls - ' + worldName();
    const got = await fetchList(box, ccTurn, 'close-calls');
    if (!got) return;
    const rows = got.filter((r) => r.portal === portal);
    const seen = seenGet(portal);
    $('cc-title').textContent = 'Close calls - ' + worldName() + (rows.length ? ' (' + rows.length + ')' : '');

    // Filter chips: All, then the kinds present in the kinds' order, then any other kind.
    const counts = new Map();
    rows.forEach((r) => counts.set(r.kind, (counts.get(r.kind) || 0) + 1));
    if (ccFilter && !counts.has(ccFilter)) ccFilter = '';
    const kinds = kKinds.map((k) => k[0]).filter((k) => counts.has(k));
    counts.forEach((_, k) => {
      if (!kinds.includes(k)) kinds.push(k);
    });
    const chip = (kind, label, n) => {
      const c = el(
        'button',
        { className: 'chip' + (ccFilter === kind ? ' on' : '') },
        label + ' ',
        el('span', { className: 'count' }, String(n))
      );
      c.addEventListener('click', () => {
        ccFilter = kind;
        draw();
      });
      return c;
    };
    const draw = () => {
      chips.replaceChildren(
        ...(rows.length ? [chip('', 'All', rows.length), ...kinds.map((k) => chip(k, kindLabel(k), counts.get(k)))] : [])
      );
      const shown = rows.filter((r) => !ccFilter || r.kind === ccFilter);
      const isNew = (r) => String(r.when || '') > seen;
      if (!shown.length) {
        box.replaceChildren(el('p', { className: 'muted' }, 'No close calls here - nothing good slipped through.'));
        all.hidden = true;
        return;
      }
      box.replaceChildren(
        table('close', ['Score', 'Job', 'Company', 'Why it was skipped', 'When', ''], shown.map((r) => closeRow(r, isNew(r))))
      );
      const fresh = shown.filter(isNew).length;
      const under = ccFilter ? ' "' + kindLabel(ccFilter) + '"' : '';
      all.hidden = false;
      all.disabled = false;
      all.textContent = 'Remove all' + under + ' (' + shown.length + ')';
      all.title =
        'Removes all the jobs shown from Close calls. Nothing is applied to. Each can be put back under Company sites → Done by you.' +
        (fresh ? ' ' + plural(fresh, 'of them is', 'of them are') + ' marked "New" - read them first.' : '');
      all.onclick = () => removeAll(portal, shown, under, fresh);
    };
    draw();

    // Everything listed now counts as seen; the mark only moves forward.
    const newest = rows.reduce((m, r) => (String(r.when || '') > m ? String(r.when) : m), seen);
    if (newest > seen) seenSet(portal, newest);
    if (portal === currentPortal()) {
      badgeTurn(); // a badge fetch begun before this drawing is out of date
      setBadge(rows.filter((r) => String(r.when || '') > newest).length);
    }
  }

  function closeRow(r, isNew) {
    const open = btn('Open', 'small');
    open.onclick = () => openJob(r, open, "Opened in the app's browser window");
    const anyway = btn('Apply anyway', 'small primary');
    anyway.onclick = () =>
      reapplyFrom(
        r,
        anyway,
        'Apply to ' + r.title + ' @ ' + r.company + ' anyway?\n\nIt was skipped because: ' + (r.why || ''),
        () => {
          resetLog();
          show(r.portal === 'linkedin' ? 'lilive' : 'live');
          toast('Applying. Watch the status here.');
        }
      );
    const score = Math.round(Number(r.score) || 0);
    return el(
      'tr',
      { className: isNew ? 'new' : '' },
      el('td', { className: 'num' }, score ? String(score) : ''),
      jobCell({ ...r, isNew }, 'Copy job link', r.company_url ? 'Company apply link copied' : 'Link copied'),
      el('td', { className: 'co' }, r.company || ''),
      el('td', { className: 'why' }, el('span', { className: 'tag' }, kindLabel(r.kind)), ' ', r.why || ''),
      el('td', { className: 'when' }, shortWhen(r.when)),
      el('td', { className: 'acts' }, open, anyway, ...markButtons(r, loadClose, 'close'))
    );
  }

  // "I applied" and "Remove", small; `reload` redraws the list afterwards. Close calls name
  // where to undo it.
  function markButtons(r, reload, place) {
    const close = place === 'close';
    return [
      markOn(
        btn('I applied', 'small ghost', 'You applied to it yourself (on Naukri or the company site)'),
        r,
        'applied',
        'Marked as applied by you: ' + r.title + (close ? ' (Undo under Company sites → Done by you)' : ''),
        reload
      ),
      markOn(
        btn('Remove', 'small ghost', 'Not interested - remove from this list'),
        r,
        'remove',
        'Removed: ' + r.title + (close ? ' (Undo it under Company sites → Done by you)' : ''),
        reload
      ),
    ];
  }

  async function removeAll(portal, shown, under, fresh) {
    const n = shown.length;
    const q =
      'Remove all ' +
      plural(n, 'close call', 'close calls') +
      under +
      '?\n' +
      plural(fresh, 'of them is', 'of them are') +
      ' new since your last visit.\n\n' +
      'Do this once you have looked through them. Nothing is applied to. You can put any of them back under Company sites → Done by you.';
    if (!confirm(q)) return;
    const b = $('cc-removeall');
    b.disabled = true;
    b.textContent = 'Removing…';
    const ids = shown.map((r) => r.id);
    let done = 0;
    let failed = 0;
    for (let i = 0; i < ids.length; i += kBatch) {
      const part = ids.slice(i, i + kBatch);
      try {
        const r = await api('POST', pp('mark-jobs'), { portal, action: 'remove', ids: part });
        done += Number(r.done) || 0;
        failed += Number(r.failed) || 0;
      } catch (e) {
        failed += part.length;
      }
    }
    toast(
      'Removed ' +
        plural(done, 'close call', 'close calls') +
        (failed ? ' (' + failed + ' could not be removed)' : '') +
        '. Undo under Company sites → Done by you.'
    );
    await loadClose();
  }

  // The new-close-calls badge of the current portal world; a failed fetch leaves it as it was.
  const badgeTurn = turns();
  async function refreshCloseBadge() {
    const w = S.world;
    // On Close calls the list's own fetch sets the badge: one fetch per visit.
    if ((w !== 'naukri' && w !== 'linkedin') || !S.profile || S.tab === 'close') return;
    const current = badgeTurn();
    const profile = S.profile;
    let got;
    try {
      got = list(await api('GET', pp('close-calls')));
    } catch (e) {
      return;
    }
    if (!current() || profile !== S.profile || w !== S.world) return;
    const seen = seenGet(w);
    setBadge(got.filter((r) => r.portal === w && String(r.when || '') > seen).length);
  }

  function setBadge(n) {
    const title = n === 1 ? '1 new close call to review' : n + ' new close calls to review';
    const was = S.closeBadge || {};
    if (was.n !== n || was.title !== title) modules.shell.setCloseBadge(n, title);
  }

  // ---- Company sites ----

  async function loadSiteLogin() {
    const card = $('co-login');
    if (!card || !S.profile) return;
    let r;
    try {
      r = await api('GET', pp('sitelogin'));
    } catch (e) {
      toast(e.message);
      return;
    }
    const id = S.profile;
    const email = ((S.prof && S.prof.profile && S.prof.profile.user) || {}).email || 'your profile email';
    const parts = [];
    if (r.set) {
      const rm = btn('Remove saved password');
      rm.addEventListener('click', async () => {
        if (!confirm('Remove the job-site password saved for ' + id + '?')) return;
        if (await attempt(rm, () => api('DELETE', pp('sitelogin')))) {
          toast('Removed.');
          loadSiteLogin();
        }
      });
      parts.push(
        el('h3', {}, 'Job-site login: saved for ' + id),
        el(
          'p',
          { className: 'muted' },
          'On company hiring sites the app signs in, or creates your account, with ' +
            email +
            ' and the saved password. It calls you only for the verification link, CAPTCHAs and the final Submit. ' +
            'The password is kept encrypted on this PC, with this user only, and is never shown again.'
        ),
        el('div', { className: 'row' }, rm)
      );
    } else {
      const pw = el('input', {
        type: 'password',
        placeholder: 'Your job-site password',
        autocomplete: 'new-password',
      });
      pw.setAttribute('autocomplete', 'new-password');
      const save = btn('Save password', 'primary');
      const doSave = async () => {
        if (
          await attempt(save, async () => {
            await api('POST', pp('sitelogin'), { password: pw.value });
            pw.value = '';
          })
        ) {
          toast('Saved (encrypted).');
          loadSiteLogin();
        }
      };
      save.addEventListener('click', doSave);
      pw.addEventListener('keydown', (ev) => {
        if (ev.key === 'Enter') doSave();
      });
      parts.push(
        el('h3', {}, 'Job-site login for ' + id + ' (optional)'),
        el(
          'p',
          { className: 'muted' },
          'With your own password for company hiring sites, the app signs in, or creates your account with ' +
            email +
            ', by itself. You then click the e-mail verification link only once per company. ' +
            'The password is stored encrypted, never shown again, kept with this user only, and only ever typed into the sign-in page of the site you are applying to.'
        ),
        el('div', { className: 'row' }, pw, save)
      );
    }
    if (r.legacy) {
      const del = el('a', { href: '#', textContent: 'Delete the old one' });
      del.addEventListener('click', async (ev) => {
        ev.preventDefault();
        if (!confirm('Delete the old shared job-site password? Nothing reads it any more.')) return;
        try {
          await api('DELETE', pp('sitelogin') + '?legacy=1');
          toast('Deleted.');
          loadSiteLogin();
        } catch (e) {
          toast(e.message);
        }
      });
      parts.push(
        el(
          'p',
          { className: 'muted small' },
          'A job-site password from an older version is still saved for the whole PC. Nothing uses it any more - each user has their own now. ',
          del
        )
      );
    }
    card.replaceChildren(...parts);
  }

  // A link to the company site, opened in the user's own browser; only http(s) addresses.
  function siteLink(addr) {
    const u = safeURL(addr);
    if (!u) return el('span', { className: 'muted' }, String(addr));
    const a = el('a', { href: u.href, textContent: shortSite(addr) + ' ↗', title: u.href, rel: 'noopener' });
    a.onclick = async (ev) => {
      ev.preventDefault();
      try {
        await api('POST', '/api/open', { url: u.href });
      } catch (e) {
        toast(e.message);
      }
    };
    return a;
  }

  const coTurn = turns();
  async function loadWaiting() {
    const box = $('co-wait');
    if (!box || !S.profile) return;
    const got = await fetchList(box, coTurn, 'needs-you');
    if (!got) return;
    const rows = got.filter(isCompanyRow);
    $('co-wait-title').textContent = 'Waiting for you' + (rows.length ? ' (' + rows.length + ')' : '');
    const missing = rows.filter((r) => r.portal !== 'linkedin' && !r.company_url).length;
    const tools = $('co-tools');
    if (missing) {
      const find = btn('Find company links (' + missing + ')');
      find.prepend(svgIcon('globe', 14));
      find.addEventListener('click', () => findLinks(find));
      if (watching) find.disabled = true;
      tools.replaceChildren(
        el(
          'div',
          { className: 'row tools' },
          find,
          el(
            'span',
            { className: 'muted small' },
            "Opens each job's Naukri page once (a few seconds apart) to read the company's apply link. Never applies."
          )
        )
      );
    } else {
      tools.replaceChildren();
    }
    if (!rows.length) {
      box.replaceChildren(el('p', { className: 'muted' }, 'No company-site jobs waiting.'));
      return;
    }
    box.replaceChildren(table('waiting', ['Job', 'Company', 'From', ''], rows.map(waitingRow)));
  }

  function waitingRow(r) {
    const known = !!r.company_url;
    const open = btn('Open', 'small');
    open.onclick = () => openJob(r, open, '');
    const apply = btn('Apply on company site', 'small primary');
    apply.onclick = () =>
      reapplyFrom(
        r,
        apply,
        'Apply to ' + r.title + ' @ ' + r.company + ' on the company site now? Stay near the PC - the alarm will call you.',
        () => {
          rewindLog();
          toast('Started. Watch the browser window and this log.');
        }
      );
    return el(
      'tr',
      {},
      jobCell(
        r,
        known ? "Copy the company's apply link" : 'Copy the Naukri link (company link not known yet)',
        known ? 'Company apply link copied' : 'Company link not known yet - copied the Naukri link',
        el(
          'div',
          { className: 'small' },
          el('span', { className: 'sitebadge' }, 'Manual apply · company site'),
          ' ',
          known ? siteLink(r.company_url) : el('span', { className: 'muted' }, 'company link appears after the next run sees this job')
        )
      ),
      el('td', { className: 'co' }, r.company || ''),
      el('td', { className: 'from' }, pill(r.portal)),
      el('td', { className: 'acts' }, open, apply, ...markButtons(r, loadCompanyLists, 'company'))
    );
  }

  // Find company links: one watcher at a time, reading the activity every 3000 ms until
  // nothing runs, then the list is read again. A failed read ends the watch.
  let watching = false;
  async function findLinks(b) {
    if (watching) return;
    b.disabled = true;
    try {
      await api('POST', pp('find-links'));
    } catch (e) {
      toast(e.message);
      b.disabled = false;
      return;
    }
    rewindLog();
    toast('Finding company links - watch the log below.');
    watching = true;
    const tick = async () => {
      let r;
      try {
        r = await api('GET', '/api/activity?since=-1');
      } catch (e) {
        watching = false;
        b.disabled = false;
        return;
      }
      if (r && r.running) {
        setTimeout(tick, 3000);
        return;
      }
      watching = false;
      loadCompanyLists();
    };
    setTimeout(tick, 3000);
  }

  const doneTurn = turns();
  async function loadDone() {
    const box = $('co-done');
    if (!box || !S.profile) return;
    const current = doneTurn();
    let rows;
    try {
      rows = list(await api('GET', pp('done-by-user')));
    } catch (e) {
      return; // hides nothing, shows nothing new
    }
    if (!current()) return;
    const card = $('co-done-card');
    card.hidden = !rows.length;
    if (!rows.length) return;
    $('co-done-title').textContent = 'Done by you (' + rows.length + ')';
    box.replaceChildren(
      table(
        'done',
        ['Job', 'Company', 'What you did', 'When', ''],
        rows.map((r) => {
          const known = !!r.company_url;
          const undo = markOn(btn('Undo', 'small'), r, 'undo', 'Back in Waiting for you: ' + r.title, loadCompanyLists);
          return el(
            'tr',
            {},
            jobCell(
              r,
              known ? "Copy the company's apply link" : 'Copy the Naukri link',
              known ? 'Company apply link copied' : 'Link copied',
              known ? el('div', { className: 'small' }, siteLink(r.company_url)) : null
            ),
            el('td', { className: 'co' }, r.company || ''),
            el(
              'td',
              { className: 'what' },
              el('span', { className: 'tag' + (r.reason === 'by_user_applied' ? ' done' : '') }, r.reason === 'by_user_applied' ? 'Applied by you' : 'Removed')
            ),
            el('td', { className: 'when' }, shortWhen(r.when)),
            el('td', { className: 'acts' }, undo)
          );
        })
      )
    );
  }

  function loadCompanyLists() {
    return Promise.all([loadWaiting(), loadDone()]);
  }

  loaders.needs = loadNeeds;
  loaders.close = loadClose;
  loaders.company = () => Promise.all([loadSiteLogin(), loadCompanyLists()]);

  return { refreshCloseBadge, loadNeeds, loadClose };
})();
