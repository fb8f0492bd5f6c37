// Work lists: Needs you, Close calls (with the new-close-calls badge) and Company sites.
// Rows are clones of one prototype row per list, filled in place; outside texts never pass
// through innerHTML. A list is a table whose rows are built once into bodies of rows, and bodies
// out of view skip layout (rowBodies), so every row is in the page (find-in-page and screen
// readers reach it) and long lists draw fast.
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

  // A parsed address's short name: its host without a leading "www.".
  const hostOf = (u) => u.hostname.replace(/^www\./, '');

  function btn(label, cls, title) {
    const b = document.createElement('button');
    b.className = 'btn ' + (cls || '');
    b.type = 'button';
    b.textContent = label;
    if (title) b.title = title;
    return b;
  }

  // A row button: its data-act names the action the list's click handler runs.
  function act(name, label, cls, title) {
    const b = btn(label, cls, title);
    b.dataset.act = name;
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

  // Copies the row's company link when known, else its job link. The button shows a tick for
  // a moment; its sheets are drawn by the stylesheet while it holds no text.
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
    b.textContent = '✓';
    setTimeout(() => b.replaceChildren(), 1500);
  }

  function copyBtn(title) {
    const b = act('copy', '', 'icon copy', title);
    b.setAttribute('aria-label', title);
    return b;
  }

  // Rows are clones of one prototype row per list, filled in place: a list may hold thousands.
  // A row's job is its `qvRow`; each list box has one click handler for all its rows' actions.
  function prototype(build) {
    let proto = null;
    return () => (proto || (proto = build())).cloneNode(true);
  }
  const newPill = prototype(() => el('span', { className: 'pill pill-new' }, 'New'));
  const setText = (node, text) => {
    node.firstChild.data = text;
  };

  // acts: action name -> fn(row, the element clicked).
  function delegate(box, acts) {
    if (!box) return;
    box.addEventListener('click', (ev) => {
      const b = ev.target.closest('[data-act]');
      const tr = b && box.contains(b) ? b.closest('tr') : null;
      if (!tr || !tr.qvRow || !acts[b.dataset.act]) return;
      if (b.tagName === 'A') ev.preventDefault();
      acts[b.dataset.act](tr.qvRow, b);
    });
  }

  // A list of `kind` (its column layout in 60-lists.css), its rows in bodies built before the
  // table joins the page. The buttons' column has a header only screen readers hear.
  function table(kind, head, rows) {
    const th = head.map((h) => (h ? el('th', { scope: 'col' }, h) : el('th', { scope: 'col', className: 'acts' }, el('span', { className: 'sr-only' }, 'Actions'))));
    return el('table', { className: 'list list-' + kind }, el('thead', {}, el('tr', {}, th)), rowBodies(rows));
  }

  // The Job cell of a prototype: title, copy button, then any extras (pill, badge line, link).
  function jobCell(copyTitle, ...extra) {
    return el('td', { className: 'job' }, el('span', { className: 'jobtitle' }, ''), ' ', copyBtn(copyTitle), ...extra);
  }

  // A row of a prototype, for `r`: its job cell (cell `jobAt`) titled and New pill filled.
  function rowFor(make, r, isNew, jobAt) {
    const tr = make();
    tr.qvRow = r;
    const job = tr.cells[jobAt];
    setText(job.firstChild, r.title || '');
    if (isNew) job.prepend(newPill(), ' ');
    return tr;
  }

  // Marks the job, toasts `done` and redraws with `reload`.
  async function markThen(b, r, action, done, reload) {
    if (await attempt(b, () => mark(r, action))) {
      toast(done);
      reload();
    }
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

  // "I applied" and "Remove", small. Close calls name where to undo them.
  const markActs = () => [
    act('applied', 'I applied', 'small ghost', 'You applied to it yourself (on Naukri or the company site)'),
    act('remove', 'Remove', 'small ghost', 'Not interested - remove from this list'),
  ];
  function markHandlers(reload, place) {
    const where = place === 'close';
    return {
      applied: (r, b) => markThen(b, r, 'applied', 'Marked as applied by you: ' + r.title + (where ? ' (Undo under Company sites → Done by you)' : ''), reload),
      remove: (r, b) => markThen(b, r, 'remove', 'Removed: ' + r.title + (where ? ' (Undo it under Company sites → Done by you)' : ''), reload),
    };
  }
  const linkMessage = (r) => (r.company_url ? 'Company apply link copied' : 'Link copied');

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

  const needsProto = prototype(() =>
    el(
      'tr',
      {},
      el('td', { className: 'num' }, ''),
      jobCell('Copy job link', ' ', el('span', { className: 'pill' }, '')),
      el('td', { className: 'co' }, ''),
      el('td', { className: 'why' }, ''),
      el('td', { className: 'when' }, ''),
      el('td', { className: 'acts' }, act('open', 'Open', 'small'))
    )
  );
  const reapplyProto = prototype(() => act('reapply', 'Re-apply', 'small primary'));

  function needsRow(r) {
    const tr = rowFor(needsProto, r, false, 1);
    const c = tr.cells;
    setText(c[0], String(Math.round(Number(r.score) || 0)));
    const p = c[1].lastChild;
    const li = r.portal === 'linkedin';
    p.className = 'pill ' + (li ? 'pill-linkedin' : 'pill-naukri');
    setText(p, li ? 'LinkedIn' : 'Naukri');
    setText(c[2], r.company || '');
    setText(c[3], r.reason || '');
    setText(c[4], shortWhen(r.when));
    if (r.can_apply) c[5].appendChild(reapplyProto());
    return tr;
  }

  delegate($('nd-list'), {
    copy: (r, b) => copyLink(r, b, linkMessage(r)),
    open: (r, b) => openJob(r, b, 'Opened in the Naukri browser'),
    reapply: (r, b) =>
      reapplyFrom(r, b, 'Re-apply to ' + r.title + ' @ ' + r.company + ' now?', () => {
        resetLog();
        show('live');
        toast('Re-applying. Watch the status here.');
      }),
  });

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

  const closeProto = prototype(() =>
    el(
      'tr',
      {},
      el('td', { className: 'num' }, ''),
      jobCell('Copy job link'),
      el('td', { className: 'co' }, ''),
      el('td', { className: 'why' }, el('span', { className: 'tag' }, ''), ' ', ''),
      el('td', { className: 'when' }, ''),
      el('td', { className: 'acts' }, act('open', 'Open', 'small'), act('anyway', 'Apply anyway', 'small primary'), markActs())
    )
  );

  function closeRow(r, isNew) {
    const tr = rowFor(closeProto, r, isNew, 1);
    if (isNew) tr.className = 'new';
    const c = tr.cells;
    const score = Math.round(Number(r.score) || 0);
    setText(c[0], score ? String(score) : '');
    setText(c[2], r.company || '');
    setText(c[3].firstChild, kindLabel(r.kind));
    c[3].lastChild.data = r.why || '';
    setText(c[4], shortWhen(r.when));
    return tr;
  }

  delegate($('cc-list'), {
    copy: (r, b) => copyLink(r, b, linkMessage(r)),
    open: (r, b) => openJob(r, b, "Opened in the app's browser window"),
    anyway: (r, b) =>
      reapplyFrom(r, b, 'Apply to ' + r.title + ' @ ' + r.company + ' anyway?\n\nIt was skipped because: ' + (r.why || ''), () => {
        resetLog();
        show(r.portal === 'linkedin' ? 'lilive' : 'live');
        toast('Applying. Watch the status here.');
      }),
    ...markHandlers(() => loadClose(), 'close'),
  });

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

  // The login card when a job-site password is saved for user `id`: what it does, and a
  // button that removes it.
  function savedLoginParts(id, email) {
    const rm = btn('Remove saved password');
    rm.addEventListener('click', async () => {
      if (!confirm('Remove the job-site password saved for ' + id + '?')) return;
      if (await attempt(rm, () => api('DELETE', pp('sitelogin')))) {
        toast('Removed.');
        loadSiteLogin();
      }
    });
    return [
      el('h3', {}, 'Job-site login: saved for ' + id),
      el(
        'p',
        { className: 'muted' },
        'On company hiring sites the app signs in, or creates your account, with ' +
          email +
          ' and the saved password. It calls you only for the verification link, CAPTCHAs and the final Submit. ' +
          'The password is kept encrypted on this PC, with this user only, and is never shown again.'
      ),
      el('div', { className: 'row' }, rm),
    ];
  }

  // The login card without a saved password: what one is for, and a box to save it.
  function newLoginParts(id, email) {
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
    return [
      el('h3', {}, 'Job-site login for ' + id + ' (optional)'),
      el(
        'p',
        { className: 'muted' },
        'With your own password for company hiring sites, the app signs in, or creates your account with ' +
          email +
          ', by itself. You then click the e-mail verification link only once per company. ' +
          'The password is stored encrypted, never shown again, kept with this user only, and only ever typed into the sign-in page of the site you are applying to.'
      ),
      el('div', { className: 'row' }, pw, save),
    ];
  }

  // The note on an old PC-wide password, with a link that deletes it.
  function legacyLoginNote() {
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
    return el(
      'p',
      { className: 'muted small' },
      'A job-site password from an older version is still saved for the whole PC. Nothing uses it any more - each user has their own now. ',
      del
    );
  }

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
    const parts = r.set ? savedLoginParts(id, email) : newLoginParts(id, email);
    if (r.legacy) parts.push(legacyLoginNote());
    card.replaceChildren(...parts);
  }

  // A link to the row's company site, opened in the user's own browser by the list's click
  // handler (data-act "site"); only http(s) addresses become links.
  const linkProto = prototype(() => el('a', { rel: 'noopener', dataset: { act: 'site' } }, ''));
  function siteLink(addr) {
    const u = safeURL(addr);
    if (!u) return el('span', { className: 'muted' }, String(addr));
    const a = linkProto();
    a.href = u.href;
    a.title = u.href;
    setText(a, hostOf(u) + ' ↗');
    return a;
  }
  const openSite = (r, a) => openExternal(a.href);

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

  const knownLinkTitle = "Copy the company's apply link";
  const unknownLinkTitle = 'Copy the Naukri link (company link not known yet)';
  const waitingProto = prototype(() =>
    el(
      'tr',
      {},
      jobCell(knownLinkTitle, el('div', { className: 'small' }, el('span', { className: 'sitebadge' }, 'Manual apply · company site'), ' ')),
      el('td', { className: 'co' }, ''),
      el('td', { className: 'from' }, el('span', { className: 'pill' }, '')),
      el('td', { className: 'acts' }, act('open', 'Open', 'small'), act('apply', 'Apply on company site', 'small primary'), markActs())
    )
  );
  const unknownLink = prototype(() => el('span', { className: 'muted' }, 'company link appears after the next run sees this job'));

  function waitingRow(r) {
    const known = !!r.company_url;
    const tr = rowFor(waitingProto, r, false, 0);
    const c = tr.cells;
    if (!known) {
      const copy = c[0].children[1];
      copy.title = unknownLinkTitle;
      copy.setAttribute('aria-label', unknownLinkTitle);
    }
    c[0].lastChild.appendChild(known ? siteLink(r.company_url) : unknownLink());
    setText(c[1], r.company || '');
    const p = c[2].firstChild;
    const li = r.portal === 'linkedin';
    p.className = 'pill ' + (li ? 'pill-linkedin' : 'pill-naukri');
    setText(p, li ? 'LinkedIn' : 'Naukri');
    return tr;
  }

  delegate($('co-wait'), {
    copy: (r, b) => copyLink(r, b, r.company_url ? 'Company apply link copied' : 'Company link not known yet - copied the Naukri link'),
    site: openSite,
    open: (r, b) => openJob(r, b, ''),
    apply: (r, b) =>
      reapplyFrom(r, b, 'Apply to ' + r.title + ' @ ' + r.company + ' on the company site now? Stay near the PC - the alarm will call you.', () => {
        rewindLog();
        toast('Started. Watch the browser window and this log.');
      }),
    ...markHandlers(() => loadCompanyLists(), 'company'),
  });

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
    box.replaceChildren(table('done', ['Job', 'Company', 'What you did', 'When', ''], rows.map(doneRow)));
  }

  function doneRow(r) {
    const known = !!r.company_url;
    const applied = r.reason === 'by_user_applied';
    const title = known ? knownLinkTitle : 'Copy the Naukri link';
    return Object.assign(
      el(
        'tr',
        {},
        el('td', { className: 'job' }, el('span', { className: 'jobtitle' }, r.title || ''), ' ', copyBtn(title), known ? el('div', { className: 'small' }, siteLink(r.company_url)) : null),
        el('td', { className: 'co' }, r.company || ''),
        el('td', { className: 'what' }, el('span', { className: 'tag' + (applied ? ' done' : '') }, applied ? 'Applied by you' : 'Removed')),
        el('td', { className: 'when' }, shortWhen(r.when)),
        el('td', { className: 'acts' }, act('undo', 'Undo', 'small'))
      ),
      { qvRow: r }
    );
  }

  delegate($('co-done'), {
    copy: (r, b) => copyLink(r, b, linkMessage(r)),
    site: openSite,
    undo: (r, b) => markThen(b, r, 'undo', 'Back in Waiting for you: ' + r.title, loadCompanyLists),
  });

  function loadCompanyLists() {
    return Promise.all([loadWaiting(), loadDone()]);
  }

  loaders.needs = loadNeeds;
  loaders.close = loadClose;
  loaders.company = () => Promise.all([loadSiteLogin(), loadCompanyLists()]);

  return { refreshCloseBadge, loadNeeds, loadClose };
})();
