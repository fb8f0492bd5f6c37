// Portal screens: Connect (with the browser-profile copy), test runs, Apply now, automatic runs,
// the LinkedIn switch and the footprint. Drawn from S.prof on every profile load
// (renderPortalStatus) and when a screen is shown (loaders).
modules.portal = (() => {
  const num = (v) => (typeof v === 'number' && isFinite(v) ? v : 0);
  const prof = () => (S.prof && S.prof.profile) || {};
  const portalName = (p) => (p === 'linkedin' ? 'LinkedIn' : 'Naukri');

  // The local calendar day as YYYY-MM-DD (never through toISOString, which is UTC).
  function localDay(d) {
    const p = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
  }

  // ---- status parts drawn from the profile reply ----

  function renderStats(box, st) {
    if (!box) return;
    st = st || {};
    const figs = [
      ['applied_today', 'Applied today'],
      ['applied_week', 'This week'],
      ['applied_total', 'All time'],
      ['needs_manual', 'Need you'],
    ];
    box.replaceChildren(
      ...figs.map(([k, cap]) =>
        el('div', { className: 'stat' }, el('b', {}, String(num(st[k]))), el('span', { className: 'muted' }, cap))
      )
    );
  }

  function scheduleTimes() {
    const t = (prof().schedule || {}).times;
    return Array.isArray(t) ? t.join(', ') : '';
  }

  function renderConnect() {
    const note = $('cn-note');
    if (!note || !S.prof) return;
    if (S.prof.connected) {
      note.replaceChildren('Connected. A Naukri session is saved. Reconnect only if a run reports "not logged in".');
    } else {
      note.replaceChildren(el('b', {}, 'Not connected yet.'), ' Connect once; the session is remembered.');
    }
    const imp = $('cn-import');
    if (imp) imp.disabled = !S.prof.connected || !!(S.act && S.act.running);
    const using = $('bp-using');
    const label = (prof().browser || {}).source_label;
    if (using) using.textContent = label ? 'Currently using the login from ' + label : '';
  }

  function renderSchedule() {
    const times = $('lv-times');
    if (times && document.activeElement !== times) times.value = scheduleTimes();
    const state = $('lv-state');
    if (state && S.prof) state.textContent = S.prof.scheduled ? 'On: runs daily at ' + scheduleTimes() + '.' : 'Off.';
    const build = $('lv-build');
    if (build && S.prof) {
      // The server words the note: a build folder's schedule reads differently from the
      // installed program.
      if (S.prof.schedule_note) build.textContent = S.prof.schedule_note;
      build.hidden = !S.prof.schedule_from_build;
    }
  }

  // The LinkedIn connection note, the switch and limit (unless being edited) and the schedule state.
  function renderLinkedIn() {
    if (!S.prof) return;
    const li = prof().linkedin || {};
    const note = $('li-note');
    if (note) {
      if (S.prof.linkedin_connected) {
        note.replaceChildren(
          'Connected (last sign-in ' + (li.connected_at || '') + '). ',
          ...(li.enabled
            ? ['LinkedIn is ', el('b', {}, 'on'), '.']
            : ['LinkedIn is ', el('b', {}, 'off'), ' - tick "Apply on LinkedIn" below.'])
        );
      } else {
        note.replaceChildren(
          el('b', {}, 'Not connected yet.'),
          ' Click Connect LinkedIn, sign in once in the window that opens (Google sign-in works). The app notices when you are in and carries on by itself.'
        );
      }
    }
    const box = $('ll-enabled');
    const cap = $('ll-cap');
    if (!liPending) {
      if (box) box.checked = !!li.enabled;
      if (cap && document.activeElement !== cap) cap.value = li.daily_cap > 0 ? String(li.daily_cap) : '';
    }
    const state = $('ll-state');
    if (state) {
      if (!S.prof.scheduled) {
        state.replaceChildren(
          'Automatic runs are off. Turn them on in ',
          el('b', {}, 'Naukri → Apply & schedule'),
          '; LinkedIn runs right after Naukri.'
        );
      } else if (li.enabled) {
        state.textContent = 'On: LinkedIn runs right after Naukri, daily at ' + scheduleTimes() + '.';
      } else {
        state.textContent = 'Automatic runs are on for Naukri only. Tick the box above to add LinkedIn.';
      }
    }
  }

  // Everything of these screens that follows the profile reply; called on every profile load.
  function renderPortalStatus() {
    if (!S.prof) return;
    renderConnect();
    const ps = S.prof.portal_stats || {};
    renderStats($('lv-stats'), ps.naukri || S.prof.stats);
    renderStats($('ll-stats'), ps.linkedin);
    renderSchedule();
    renderLinkedIn();
  }

  // ---- browser profiles ----

  const bpTurn = turns();
  async function loadBrowserProfiles() {
    const body = $('bp-list');
    if (!body || !S.profile) return;
    const current = bpTurn();
    body.replaceChildren(el('tr', {}, el('td', { colSpan: 4, className: 'muted' }, 'Loading…')));
    let rows = [];
    try {
      const r = await api('GET', '/api/browser-profiles');
      rows = Array.isArray(r) ? r : [];
    } catch (e) {
      toast(e.message);
    }
    if (!current()) return;
    renderConnect();
    if (!rows.length) {
      const go = el('a', { href: '#', textContent: '"Log in to Naukri"' });
      go.addEventListener('click', (ev) => {
        ev.preventDefault();
        const b = $('cn-login');
        if (b) {
          b.scrollIntoView({ block: 'center' });
          b.focus();
        }
      });
      body.replaceChildren(
        el('tr', {}, el('td', { colSpan: 4, className: 'muted' }, 'No Chrome or Edge profiles found. Use ', go, ' above instead.'))
      );
      return;
    }
    body.replaceChildren(...rows.map(bpRow));
  }

  function bpRow(src) {
    const found = src.naukri === 'yes';
    const login = found
      ? el('b', { className: 'good' }, 'Found')
      : el('span', {}, src.naukri === 'no' ? 'Not logged in' : "Can't tell (browser open)");
    const use = el('button', { className: 'btn' + (found ? ' primary' : ''), textContent: 'Use this profile' });
    use.addEventListener('click', () => useBrowserProfile(src, use));
    return el(
      'tr',
      {},
      el('td', {}, el('b', {}, src.name || src.dir || ''), el('div', { className: 'muted small' }, src.email || '')),
      el('td', {}, src.browser === 'edge' ? 'Edge' : 'Chrome'),
      el('td', {}, login),
      el('td', {}, use)
    );
  }

  async function useBrowserProfile(src, btn) {
    const who = (src.name || src.dir) + (src.email ? ' (' + src.email + ')' : '');
    const close = src.browser === 'edge' ? 'Close Edge completely first.' : 'Close Chrome completely first.';
    if (!confirm('Use the Naukri login from ' + who + '?\n\n' + close)) return;
    btn.disabled = true;
    try {
      await api('POST', pp('connect-from'), { browser: src.browser, dir: src.dir });
      resetLog();
      toast('Copied. Checking the Naukri login…');
    } catch (e) {
      toast(e.message);
    } finally {
      btn.disabled = false;
    }
  }

  // ---- runs ----

  // The number of applications a field asks for: empty or 0 counts as 3, kept within 1..max,
  // and written back so the field shows the number actually posted.
  function applyCount(input, max) {
    let n = Math.floor(Number(input.value));
    if (!isFinite(n) || n === 0) n = 3;
    n = Math.min(max, Math.max(1, n));
    input.value = String(n);
    return n;
  }

  function liConnected() {
    if (S.prof && S.prof.linkedin_connected) return true;
    toast('Connect LinkedIn first.');
    return false;
  }

  function wire() {
    const on = (id, ev, fn) => {
      const n = $(id);
      if (n) n.addEventListener(ev, fn);
    };
    on('cn-login', 'click', () => start('login'));
    on('cn-import', 'click', () => start('import'));
    on('li-login', 'click', () => start('linkedin/login'));
    on('ts-start', 'click', () => start('run', { dry_run: true }));
    on('lt-start', 'click', () => {
      if (liConnected()) start('run', { dry_run: true, portal: 'linkedin' });
    });
    on('lv-apply', 'click', () => {
      const n = applyCount($('lv-n'), 50);
      if (confirm('Apply to up to ' + n + ' best-matching jobs now?')) start('run', { dry_run: false, limit: n });
    });
    on('ll-apply', 'click', () => {
      if (!liConnected()) return;
      const n = applyCount($('ll-n'), 25);
      if (confirm('Apply to up to ' + n + ' LinkedIn jobs now?'))
        start('run', { dry_run: false, limit: n, portal: 'linkedin' });
    });
    on('lv-on', 'click', () => setSchedule(true));
    on('lv-off', 'click', () => setSchedule(false));
    on('bp-refresh', 'click', loadBrowserProfiles);
    on('bp-box', 'toggle', () => {
      if ($('bp-box').open) loadBrowserProfiles();
    });
    on('ll-enabled', 'change', liEdited);
    on('ll-cap', 'input', liEdited);
  }

  async function setSchedule(enabled) {
    const btns = [$('lv-on'), $('lv-off')];
    btns.forEach((b) => (b.disabled = true));
    try {
      const r = await api('POST', pp('schedule'), { enabled, times: csv($('lv-times').value) });
      toast(r.scheduled ? 'Automatic runs are on' : 'Automatic runs are off');
      await loadProfile();
    } catch (e) {
      toast(e.message);
    } finally {
      btns.forEach((b) => (b.disabled = false));
    }
  }

  // ---- LinkedIn switch and limit: saved on their own, 0.8 s after the last edit ----

  let liTimer = 0;
  let liPending = false;

  // Writes the two fields into the page's profile; false (and the field marked) when the
  // limit is outside 1..25. A blank limit is 0, which the server reads as its default.
  function liCollect() {
    const li = (prof().linkedin = prof().linkedin || {});
    const cap = $('ll-cap');
    const raw = cap.value.trim();
    const n = raw === '' ? 0 : Number(raw);
    const bad = raw !== '' && !(Number.isInteger(n) && n >= 1 && n <= 25);
    cap.classList.toggle('invalid', bad);
    if (bad) return false;
    li.enabled = $('ll-enabled').checked;
    li.daily_cap = n;
    return true;
  }

  async function liSave() {
    clearTimeout(liTimer);
    if (!liPending) return;
    liPending = false;
    const note = $('ll-saved');
    if (!S.prof || !liCollect()) {
      note.textContent = 'Not saved: the daily limit is a number from 1 to 25.';
      return;
    }
    const ok = await liPut();
    note.textContent = ok === false ? 'Not saved.' : 'Saved automatically.';
    renderLinkedIn();
  }

  // The whole profile, saved quietly through the profile screen's save (one save chain).
  async function liPut() {
    return modules.profile.saveProfile(true);
  }

  function liEdited() {
    $('ll-saved').textContent = 'Saving…';
    clearTimeout(liTimer);
    liPending = true;
    liTimer = setTimeout(liSave, 800);
  }

  // ---- footprint ----

  const kMeasures = [
    ['opened', 'job pages'],
    ['applied', 'applications'],
    ['searches', 'searches'],
  ];

  // The warning reports of a portal's days (newest first) for the local day `today`.
  function footprintWarnings(days, today) {
    const cur = days.find((d) => d.day === today);
    const earlier = days.filter((d) => d.day < today);
    if (!cur || earlier.length < 3) return [];
    const out = [];
    for (const [k, label] of kMeasures) {
      const v = cur[k];
      const known = earlier.map((d) => d[k]).filter((x) => typeof x === 'number' && x >= 0);
      if (typeof v !== 'number' || v < 0 || known.length < 3) continue;
      const avg = known.reduce((a, b) => a + b, 0) / known.length;
      if (avg >= 3 && v >= 2 * avg) out.push(label + ' ' + v + ' vs ' + Math.round(avg) + ' on an average day');
    }
    return out;
  }

  function footCell(v) {
    return typeof v === 'number' && v >= 0 ? el('td', {}, String(v)) : el('td', {}, el('span', { className: 'muted' }, '-'));
  }

  // The all-time line of a portal's totals, or null before its first job.
  function footprintTotal(r, portal) {
    const tot = (Array.isArray(r.totals) ? r.totals : []).find((t) => t && t.portal === portal);
    if (!tot || num(tot.seen) <= 0) return null;
    const seen = num(tot.seen);
    const applied = num(tot.applied);
    return el(
      'p',
      { className: 'foot-total' },
      'All time on ' + portalName(portal) + ': ',
      el('b', {}, String(seen)),
      ' jobs looked at → ',
      el('b', {}, String(applied)),
      ' applications',
      applied > 0 ? ' - one application for every ' + Math.round(seen / applied) + ' jobs' : '',
      '.'
    );
  }

  // The table of a portal's days, and the warning when today is well above the usual.
  function footprintDays(days, today) {
    if (!days.length) return [el('p', { className: 'muted' }, 'Nothing yet on this site.')];
    const head = ['Day', 'Searches', 'Jobs looked at', 'Job pages opened', 'Applications'];
    const rows = days.map((d) =>
      el(
        'tr',
        { className: d.day === today ? 'today' : '' },
        el('td', {}, d.day === today ? 'today' : d.day),
        footCell(d.searches),
        footCell(d.seen),
        footCell(d.opened),
        footCell(d.applied)
      )
    );
    const parts = [
      el(
        'div',
        { className: 'scroll-x' },
        el(
          'table',
          { className: 'tbl' },
          el('thead', {}, el('tr', {}, ...head.map((h) => el('th', {}, h)))),
          el('tbody', {}, ...rows)
        )
      ),
    ];
    const warn = footprintWarnings(days, today);
    if (warn.length) {
      parts.push(
        el(
          'p',
          { className: 'warnnote' },
          'Today is well above your usual on this site: ' +
            warn.join('; ') +
            '. Nothing is wrong - it is worth knowing, because this all counts as your own activity.'
        )
      );
    }
    return parts;
  }

  // The pace and limits in force on a portal, and what the counts mean.
  function footprintPace(r, portal) {
    const pace = r.pace || {};
    const caps = r.caps || {};
    const b = (v) => el('b', {}, String(v));
    const cap = portal === 'linkedin' ? caps.linkedin_per_day : caps.naukri_per_day;
    return [
      el(
        'p',
        { className: 'muted small' },
        'Pace in force: ',
        b(num(pace.action_min) + '-' + num(pace.action_max)),
        's between actions, ',
        b(num(pace.apply_min) + '-' + num(pace.apply_max)),
        's between applications, at most ',
        b(num(caps.pages_per_run)),
        ' job pages per run, ',
        b(num(cap)),
        ' applications a day, ',
        b(num(caps.per_company)),
        ' per company in ',
        b(num(caps.company_days)),
        ' days.'
      ),
      el(
        'p',
        { className: 'muted small' },
        '"Jobs looked at" counts each job on the day it was first judged, from the search card or by opening it. ' +
          'A dash means the run finished before this screen existed, so that number was never recorded. ' +
          'Test runs are left out.'
      ),
    ];
  }

  function drawFootprint(box, r, portal, today) {
    const days = (Array.isArray(r.days) ? r.days : []).filter((d) => d && d.portal === portal).slice(0, 14);
    const total = footprintTotal(r, portal);
    box.replaceChildren(...(total ? [total] : []), ...footprintDays(days, today), ...footprintPace(r, portal));
  }

  const fpTurn = { naukri: turns(), linkedin: turns() };
  async function loadFootprint(portal) {
    portal = portal === 'linkedin' ? 'linkedin' : 'naukri';
    const box = $('fp-' + portal);
    if (!box || !S.profile) return;
    const current = fpTurn[portal]();
    box.replaceChildren('Loading…');
    try {
      const r = await api('GET', pp('footprint'));
      if (!current()) return;
      drawFootprint(box, r || {}, portal, localDay(new Date()));
    } catch (e) {
      if (current()) box.replaceChildren(el('p', { className: 'bad' }, e.message));
    }
  }

  loaders.connect = async () => {
    renderConnect();
    if ($('bp-box') && $('bp-box').open) await loadBrowserProfiles();
  };
  loaders.live = async () => {
    renderPortalStatus();
    await loadFootprint('naukri');
  };
  loaders.liconnect = async () => renderLinkedIn();
  loaders.litest = async () => renderLinkedIn();
  loaders.lilive = async () => {
    renderPortalStatus();
    await loadFootprint('linkedin');
  };

  wire();
  hooks.loaded.push(renderPortalStatus);
  hooks.flush.push(liSave);
  return { renderLinkedIn, renderPortalStatus, loadFootprint, loadBrowserProfiles, footprintWarnings, localDay };
})();
