// Profile screens: the welcome screen, the profile form bound to the profile by key paths, chip
// boxes, imported and missing marks, "Not yet on Naukri", resume suggestions and the autosave.

modules.profile = (() => {
  const PF = {
    base: null, // the profile as last loaded or saved, never edited: the base of the save merge
    timer: 0,
    pending: false, // an edit waits for its autosave
    chain: Promise.resolve(), // saves run one after another
    peekTurn: turns(),
    nameTyped: false,
    drawn: null, // the profile the form and editors were last drawn for
  };
  const PF_NAUKRI_PROFILE = 'https://www.naukri.com/mnjuser/profile';
  const PF_MAX_RESUME = 5242880;
  const PF_AUTOSAVE_MS = 1200;

  function pfId(id) { return document.getElementById(id); }

  function pfGet(obj, path) {
    let v = obj;
    for (const k of path.split('.')) {
      if (v == null || typeof v !== 'object') return undefined;
      v = v[k];
    }
    return v;
  }

  function pfSet(obj, path, value) {
    const keys = path.split('.');
    let o = obj;
    for (const k of keys.slice(0, -1)) {
      if (o[k] == null || typeof o[k] !== 'object' || Array.isArray(o[k])) o[k] = {};
      o = o[k];
    }
    o[keys[keys.length - 1]] = value;
  }

  function pfIsObj(v) { return v != null && typeof v === 'object' && !Array.isArray(v); }
  function pfEmpty(v) {
    return v == null || (Array.isArray(v) && !v.length) || (pfIsObj(v) && !Object.keys(v).length);
  }

  // Deep equality where null, an empty list and an empty map are the same (the server writes
  // empty lists as null in places).
  function pfSame(a, b) {
    if (pfEmpty(a) && pfEmpty(b)) return true;
    if (Array.isArray(a) && Array.isArray(b)) {
      return a.length === b.length && a.every((x, i) => pfSame(x, b[i]));
    }
    if (pfIsObj(a) && pfIsObj(b)) {
      const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
      for (const k of keys) if (!pfSame(a[k], b[k])) return false;
      return true;
    }
    return a === b;
  }

  // Three-way merge of maps: where the page left a value as it was read, the server's current
  // value wins, so a save never erases what a run or a task wrote since the page read the profile.
  // Lists and plain values are whole values.
  function pfMerge(base, mine, fresh) {
    if (pfIsObj(base) && pfIsObj(mine) && pfIsObj(fresh)) {
      const out = {};
      const keys = new Set([...Object.keys(mine), ...Object.keys(fresh), ...Object.keys(base)]);
      for (const k of keys) {
        const v = pfMerge(base[k], mine[k], fresh[k]);
        if (v !== undefined) out[k] = v;
      }
      return out;
    }
    if (pfIsObj(mine) && pfIsObj(fresh) && base === undefined) return pfMerge({}, mine, fresh);
    return pfSame(mine, base) ? fresh : mine;
  }

  // Leaf paths (maps opened, lists whole) whose values differ between a and b.
  function pfDiff(a, b, prefix, out) {
    if (pfIsObj(a) && pfIsObj(b)) {
      for (const k of new Set([...Object.keys(a), ...Object.keys(b)])) {
        pfDiff(a[k], b[k], prefix ? prefix + '.' + k : k, out);
      }
    } else if (!pfSame(a, b)) {
      out.push(prefix);
    }
    return out;
  }

  function pfProfilePath(id) { return '/api/profile/' + encodeURIComponent(id); }
  function pfMoney(n) { return '₹' + (Number(n) || 0).toFixed(2); }
  function pfList(v) { return Array.isArray(v) ? v : []; }

  // The form fields of a resume upload: the file's bytes as Base64 text, converted in pieces.
  async function resumeForm(file, form) {
    if (file.size > PF_MAX_RESUME) throw new Error('upload too large (max 5 MB)');
    const bytes = new Uint8Array(await file.arrayBuffer());
    let bin = '';
    for (let i = 0; i < bytes.length; i += 32768) {
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
    }
    const fd = form || new FormData();
    fd.append('resume_name', file.name);
    fd.append('resume_b64', btoa(bin));
    return fd;
  }

  // ---- chip boxes ----

  // Shows the list in `input` ("a, b, c") as removable chips with a small input after them. The
  // hidden field keeps the joined list; each change rewrites it and raises an input event on it.
  // opts.decorate(chip, item) may add a tooltip or a look to each chip when it is drawn.
  function chipBox(input, opts) {
    if (input._chips) return input._chips;
    const box = el('div', { className: 'chipbox' });
    const small = el('input', { type: 'text', className: 'chip-in', placeholder: input.placeholder || 'Add…' });
    small.dataset.noauto = '1';
    small.autocomplete = 'off';
    const decorate = (opts && opts.decorate) || null;
    const items = () => csv(input.value);
    const write = (list) => {
      input.value = list.join(', ');
      draw();
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const add = (text) => {
      const list = items();
      const have = new Set(list.map((x) => x.toLowerCase()));
      let added = false;
      for (const part of String(text).split(/[,\r\n]+/)) {
        const t = part.trim();
        if (!t || have.has(t.toLowerCase())) continue;
        have.add(t.toLowerCase());
        list.push(t);
        added = true;
      }
      if (added) write(list);
    };
    const draw = () => {
      for (const c of [...box.querySelectorAll(':scope > .chip')]) c.remove();
      items().forEach((item, i) => {
        const x = el('button', { type: 'button', className: 'chip-x', title: 'Remove', textContent: '×' });
        x.dataset.noauto = '1';
        x.onclick = (ev) => {
          ev.preventDefault();
          const list = items();
          list.splice(i, 1);
          write(list);
        };
        const chip = el('span', { className: 'chip' }, item, x);
        if (decorate) decorate(chip, item);
        box.insertBefore(chip, small);
      });
    };
    small.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter' || ev.key === ',') {
        ev.preventDefault();
        add(small.value);
        small.value = '';
      } else if (ev.key === 'Backspace' && small.value === '') {
        const list = items();
        if (list.length) {
          list.pop();
          write(list);
        }
      }
    });
    small.addEventListener('paste', (ev) => {
      const text = (ev.clipboardData || window.clipboardData).getData('text');
      if (!/[,\r\n]/.test(text)) return;
      ev.preventDefault();
      add(small.value + text);
      small.value = '';
    });
    small.addEventListener('blur', () => {
      if (!small.value.trim()) return;
      add(small.value);
      small.value = '';
    });
    box.addEventListener('click', (ev) => {
      if (ev.target === box) small.focus();
    });
    box.append(small);
    input.hidden = true;
    input.after(box);
    input._chips = { box, input: small, redraw: draw };
    draw();
    return input._chips;
  }

  // ---- the bound form ----

  function pfBound() { return [...document.querySelectorAll('[data-path]')]; }

  // The element that shows a bound field: its chip box for lists, else itself.
  function pfShown(e) { return e._chips ? e._chips.box : e; }

  function pfFill(e, v) {
    e.classList.remove('invalid');
    if (e.type === 'checkbox') {
      e.checked = !!v;
    } else if (e.dataset.list) {
      e.value = pfList(v).join(', ');
      if (e._chips) e._chips.redraw();
    } else if (e.type === 'date') {
      // A day the date input cannot show keeps its text until the user picks another.
      const text = v == null ? '' : String(v);
      e.value = /^\d{4}-\d{2}-\d{2}$/.test(text) ? text : '';
      e._keep = e.value ? '' : text;
    } else {
      e.value = v == null ? '' : String(v);
    }
  }

  // A number the field cannot hold: out of its range, unreadable, or not whole where it must be.
  function pfBadNumber(e) {
    const v = e.validity;
    if (v.badInput || v.rangeUnderflow || v.rangeOverflow) return true;
    return !!e.dataset.int && e.value !== '' && !Number.isInteger(Number(e.value));
  }

  const PF_UNSET = /ctc|notice_period|min_salary|min_company/;

  // The whole profile for a save: the page's copy with every bound field, the job types and the
  // years per skill written over it. Invalid numbers keep the value last read.
  function collectProfile() {
    const p = structuredClone(S.prof.profile);
    for (const e of pfBound()) {
      const path = e.dataset.path;
      let v;
      if (e.type === 'checkbox') {
        v = e.checked;
      } else if (e.dataset.list) {
        v = csv(e.value);
      } else if (e.type === 'number') {
        const bad = pfBadNumber(e);
        e.classList.toggle('invalid', bad);
        if (bad) continue;
        v = e.value.trim() === '' ? null : Number(e.value);
      } else if (e.type === 'date') {
        v = e.value || e._keep || '';
      } else {
        v = e.value.trim();
      }
      if (v === null && !PF_UNSET.test(path)) v = 0;
      pfSet(p, path, v);
    }
    pfSet(p, 'search.stacks', modules.jobtypes.readStacks());
    pfSet(p, 'answers.skill_years', modules.jobtypes.readSkills());
    return p;
  }

  function pfSaveMsg(text) {
    const m = pfId('pfSaveMsg');
    if (m) m.textContent = text;
  }

  function scheduleAutosave() {
    if (!S.profile) return;
    clearTimeout(PF.timer);
    PF.pending = true;
    pfSaveMsg('Unsaved changes…');
    PF.timer = setTimeout(() => { saveProfile(true).catch(() => {}); }, PF_AUTOSAVE_MS);
  }

  // Saves a pending autosave now; used before a reload, a push and a switch of user.
  function flushAutosave() {
    return PF.pending ? saveProfile(true) : PF.chain;
  }

  function saveProfile(quiet) {
    clearTimeout(PF.timer);
    PF.timer = 0;
    PF.pending = false;
    const run = PF.chain.then(() => pfSave(!!quiet));
    PF.chain = run.catch(() => false);
    return run;
  }

  // Gives true when saved, false when not.
  async function pfSave(quiet) {
    const id = S.profile;
    // The form holds this profile only once it was drawn for it.
    if (!id || !S.prof || !S.prof.profile || PF.drawn !== id) return false;
    const mine = collectProfile();
    const base = PF.base || structuredClone(S.prof.profile);
    const path = pfProfilePath(id);
    let reply;
    let body;
    let fresh;
    try {
      fresh = (await api('GET', path)).profile || {};
      body = pfMerge(base, mine, fresh);
      reply = await api('PUT', path, body);
    } catch (err) {
      if (S.profile === id) {
        pfSaveMsg('Not saved: ' + err.message);
        if (!quiet) toast('Not saved: ' + err.message);
      }
      return false;
    }
    if (S.profile !== id) return true;
    const now = S.prof.profile;
    const next = structuredClone(body);
    // Marks dropped by edits made while the save was on its way stay dropped.
    if (Array.isArray(now.imported_fields)) {
      next.imported_fields = pfList(next.imported_fields).filter((f) => now.imported_fields.includes(f));
    }
    PF.base = structuredClone(body);
    S.prof.profile = next;
    S.prof.blockers = reply.blockers || [];
    if ('missing_fields' in reply) S.prof.missing_fields = reply.missing_fields || [];
    if ('city_locations' in reply) S.prof.city_locations = reply.city_locations || [];
    if ('changes' in reply) {
      S.prof.changes = reply.changes || [];
      pfDrawChanges();
    }
    pfSaveMsg((quiet ? 'Saved automatically ' : 'Saved ') + new Date().toLocaleTimeString());
    if (!quiet) {
      try {
        await loadProfile(false);
      } catch (err) {
        toast(err.message);
      }
      const problems = pfList(reply.problems);
      if (problems.length) toast(problems[0]);
      return true;
    }
    // What the server wrote since the read, and the page did not change, is drawn into the form.
    const theirs = pfDiff(base, fresh, '', []).filter((p) => pfSame(pfGet(mine, p), pfGet(base, p)));
    if (theirs.length) pfDrawTheirs(theirs, next);
    renderStatus(true);
    return true;
  }

  function pfDrawTheirs(paths, p) {
    const under = (prefix) => paths.some((x) => x === prefix || x.startsWith(prefix + '.'));
    for (const e of pfBound()) {
      if (under(e.dataset.path) && document.activeElement !== e) pfFill(e, pfGet(p, e.dataset.path));
    }
    if (under('answers.skill_years') || under('answers.skill_years_why')) modules.jobtypes.renderSkills();
    if (under('search.stacks')) modules.jobtypes.renderStacks();
    if (under('user.key_skills')) pfDrawSuggest();
    pfNotice();
    pfDrawMarks();
  }

  // On closing the page, a pending edit is sent in a request that outlives the page.
  function pfSaveOnClose() {
    if (!PF.pending || !S.profile || !S.prof || !S.prof.profile || PF.drawn !== S.profile) return;
    clearTimeout(PF.timer);
    PF.pending = false;
    let body;
    try {
      body = collectProfile();
    } catch (_) {
      return;
    }
    api('PUT', pfProfilePath(S.profile), body, { keepalive: true }).catch(() => {});
  }

  // ---- drawing ----

  // Draws every profile-dependent part of the profile screen from S.prof (after each load).
  function pfOnLoaded() {
    if (!S.prof) return;
    const p = S.prof.profile = pfIsObj(S.prof.profile) ? S.prof.profile : {};
    p.answers = pfIsObj(p.answers) ? p.answers : {};
    if (!pfIsObj(p.answers.skill_years)) p.answers.skill_years = {};
    if (!pfIsObj(p.answers.skill_years_why)) p.answers.skill_years_why = {};
    if (!Array.isArray(p.imported_fields)) p.imported_fields = [];
    // An edit still waiting is saved over the new copy before the form shows it.
    if (PF.pending && PF.drawn === S.profile) {
      saveProfile(true).then(pfDraw);
    } else {
      PF.pending = false;
      clearTimeout(PF.timer);
      pfDraw();
    }
  }

  function pfDraw() {
    if (!S.prof || !S.prof.profile) return;
    const p = S.prof.profile;
    PF.base = structuredClone(p);
    for (const e of document.querySelectorAll('#tab-profile [data-list="chips"]')) chipBox(e);
    for (const e of pfBound()) pfFill(e, pfGet(p, e.dataset.path));
    const resume = pfGet(p, 'user.resume');
    pfId('pfResumeName').textContent = resume ? 'Current: ' + resume : 'No resume yet';
    modules.jobtypes.renderStacks();
    modules.jobtypes.loadKeywordCounts();
    modules.jobtypes.renderSkills();
    PF.drawn = S.profile;
    pfNotice();
    pfDrawMarks();
    pfDrawChanges();
    pfDrawSuggest();
    renderStatus();
  }

  // ---- marks ----

  function unmark(path) {
    const f = S.prof && S.prof.profile && S.prof.profile.imported_fields;
    if (!Array.isArray(f)) return;
    const i = f.indexOf(path);
    if (i < 0) return;
    f.splice(i, 1);
    pfDrawMarks();
  }

  function pfDrawMarks() {
    const f = new Set(pfList(S.prof && S.prof.profile && S.prof.profile.imported_fields));
    let any = false;
    for (const e of pfBound()) {
      const on = f.has(e.dataset.path) && e.type !== 'checkbox';
      pfShown(e).classList.toggle('pf-imported', on);
      if (e.type === 'checkbox') {
        const lab = e.closest('label');
        const onBox = f.has(e.dataset.path);
        if (lab) lab.classList.toggle('pf-imported', onBox);
        any = any || onBox;
      }
      any = any || on;
    }
    for (const tr of document.querySelectorAll('#skList tr[data-skill]')) {
      const on = f.has('skill:' + tr.dataset.skill);
      tr.classList.toggle('pf-imported', on);
      any = any || on;
    }
    const note = pfId('pfImportedNote');
    if (note) note.hidden = !any;
  }

  function pfLabelSpan(e) {
    const lab = e.closest('label');
    return lab ? lab.querySelector(':scope > span') : null;
  }

  // Sets a label's text, keeping a "needed" tag in front of it.
  function pfSetLabel(span, text) {
    const tag = span.querySelector('.pf-needed');
    span.textContent = text;
    if (tag) span.prepend(tag);
  }

  function pfDrawMissing() {
    const missing = new Set(pfList(S.prof && S.prof.missing_fields));
    for (const e of pfBound()) {
      if (!e.closest('#tab-profile')) continue;
      const on = missing.has(e.dataset.path);
      if (e.type !== 'checkbox') pfShown(e).classList.toggle('pf-missing', on);
      const span = pfLabelSpan(e);
      if (!span) continue;
      const tag = span.querySelector('.pf-needed');
      if (on && !tag) span.prepend(el('b', { className: 'pf-needed' }, '● needed '));
      if (!on && tag) tag.remove();
    }
  }

  function pfDrawCityHint() {
    const hint = pfId('pfCityHint');
    const loc = document.querySelector('#tab-profile [data-path="search.locations"]');
    if (!hint || !loc) return;
    const cities = pfList(S.prof && S.prof.city_locations);
    hint.textContent = '';
    hint.hidden = !(csv(loc.value).length === 0 && cities.length > 0);
    if (hint.hidden) return;
    const btn = el('button', { type: 'button', className: 'btn' }, 'Use my city: ' + cities.join(', '));
    btn.onclick = () => {
      loc.value = cities.join(', ');
      if (loc._chips) loc._chips.redraw();
      unmark('search.locations');
      scheduleAutosave();
      pfDrawCityHint();
      toast('Cities set to ' + cities.join(', ') + '. Saved.');
    };
    hint.append(btn, el('span', { className: 'muted' }, ' Without a city every job loses 15 of its 100 points and almost none reach your cutoff.'));
  }

  function pfDrawBlockers() {
    const box = pfId('pfBlockers');
    if (!box) return;
    const list = pfList(S.prof && S.prof.blockers);
    box.textContent = '';
    box.classList.toggle('pf-ok', !list.length);
    if (!list.length) {
      box.append(el('p', {}, 'Profile complete. The agent can apply for you.'));
      return;
    }
    box.append(el('p', {}, el('b', {}, 'Before the agent can apply for you:')));
    box.append(el('ul', {}, ...list.map((b) => el('li', {}, String(b)))));
  }

  // ---- status of every screen ----

  // `changed`: S.prof was changed in place (a save), so Home is drawn again even from the same reply.
  function renderStatus(changed) {
    if (!S.prof) return;
    pfDrawBlockers();
    pfDrawMissing();
    pfDrawCityHint();
    modules.shell.drawSidebar();
    modules.shell.drawUserCard();
    modules.portal.renderPortalStatus();
    modules.overview.refreshHome(changed);
  }

  // ---- notice rule ----

  function pfDaysUntil(ymd) {
    const [y, m, d] = ymd.split('-').map(Number);
    const now = new Date();
    const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
    return Math.max(0, Math.round((new Date(y, m - 1, d) - today) / 86400000));
  }

  function pfNotice() {
    const serving = pfId('pfServing');
    const lwd = pfId('pfLwd');
    const notice = pfId('pfNotice');
    const label = pfId('pfNoticeLabel');
    if (!serving || !lwd || !notice || !label) return;
    lwd.disabled = !serving.checked;
    const auto = serving.checked && !!lwd.value;
    notice.readOnly = auto;
    notice.classList.toggle('pf-auto', auto);
    if (auto) notice.value = String(pfDaysUntil(lwd.value));
    pfSetLabel(label, auto ? 'Notice period left (auto, from last working day)' : 'Notice period (days)');
  }

  // ---- Not yet on Naukri ----

  function pfDrawChanges() {
    const box = pfId('pfChanges');
    if (!box) return;
    box.textContent = '';
    const changes = pfList(S.prof && S.prof.changes);
    if (!changes.length) {
      const snap = S.prof && S.prof.profile && S.prof.profile.naukri_snapshot;
      if (snap && snap.fetched_at) {
        box.append(el('p', { className: 'muted pf-match' }, 'Your profile matches Naukri (last read ' + snap.fetched_at + ').'));
      }
      return;
    }
    const rows = [...changes.filter((c) => c.pushable), ...changes.filter((c) => !c.pushable)];
    const tbody = el('tbody');
    for (const c of rows) {
      const tick = el('input', { type: 'checkbox', checked: true });
      tick.dataset.field = c.field;
      const yours = c.pushable ? el('td', {}, tick, ' ', String(c.yours ?? ''))
        : el('td', {}, String(c.yours ?? ''), ' ', el('span', { className: 'muted' }, '(update on Naukri)'));
      tbody.append(el('tr', {}, el('td', {}, String(c.label ?? c.field)), el('td', {}, String(c.naukri ?? '')), yours));
    }
    const table = el('table', { className: 'pf-table' },
      el('thead', {}, el('tr', {}, el('th', {}, 'Field'), el('th', {}, 'On Naukri'), el('th', {}, 'Your value'))), tbody);
    const buttons = el('div', { className: 'row pf-row' });
    const hasPush = rows.some((c) => c.pushable);
    const hasOther = rows.some((c) => !c.pushable);
    if (hasPush) {
      const push = el('button', { type: 'button', className: 'btn primary' }, 'Save to Naukri');
      push.onclick = () => pfPush(tbody, rows, push);
      buttons.append(push);
    }
    if (hasOther) {
      const open = el('button', { type: 'button', className: 'btn' }, 'Open my Naukri profile');
      open.onclick = async () => {
        open.disabled = true;
        try { await api('POST', '/api/open', { url: PF_NAUKRI_PROFILE }); } catch (err) { toast(err.message); }
        open.disabled = false;
      };
      buttons.append(open, el('span', { className: 'muted' }, 'Skill years, city and notice dates must be changed on Naukri itself for now.'));
    }
    box.append(el('div', { className: 'card pf-changes' },
      el('h3', {}, 'Not yet on Naukri (' + changes.length + ')'),
      el('p', {}, 'These are your values here. Naukri still shows something else, and recruiters see Naukri\'s.'),
      el('div', { className: 'pf-tablewrap' }, table), buttons, el('pre', { className: 'log pf-log' })));
  }

  async function pfPush(tbody, rows, btn) {
    const ticked = [...tbody.querySelectorAll('input[type=checkbox][data-field]')].filter((t) => t.checked).map((t) => t.dataset.field);
    if (!ticked.length) {
      toast('Tick at least one change');
      return;
    }
    const lines = rows.filter((c) => ticked.includes(c.field)).map((c) => '• ' + c.label + ': ' + c.naukri + ' → ' + c.yours);
    if (!confirm('Update your Naukri profile with these changes?\n\n' + lines.join('\n'))) return;
    btn.disabled = true;
    try {
      await flushAutosave();
      await start('push-naukri', { fields: ticked });
    } finally {
      btn.disabled = false;
    }
  }

  // ---- suggestions from the resume ----

  function pfKeySkills() { return document.querySelector('#tab-profile [data-path="user.key_skills"]'); }

  function pfDrawSuggest() {
    const box = pfId('pfSuggest');
    const ks = pfKeySkills();
    if (!box || !ks) return;
    box.textContent = '';
    const have = new Set(csv(ks.value).map((s) => s.toLowerCase()));
    const left = pfList(S.prof && S.prof.suggestions).filter((s) => !have.has(String(s).toLowerCase()));
    if (!left.length) return;
    const btns = left.map((s) => {
      const b = el('button', { type: 'button', className: 'btn chip-btn' }, '+ ' + s);
      b.onclick = () => pfAddSkills([s]);
      return b;
    });
    const all = el('button', { type: 'button', className: 'btn' }, 'Add all');
    all.onclick = () => pfAddSkills(left);
    box.append(el('div', { className: 'card pf-suggest' },
      el('h3', {}, 'Suggestions from your resume'),
      el('p', {}, 'Found in your resume but not in your Naukri key skills. Recruiters search on key skills. Add the ones you really have.'),
      el('div', { className: 'row pf-wrap' }, ...btns, all)));
  }

  // Appends the items a bound list field lacks (compared ignoring case), redraws its chips and
  // drops its imported mark.
  function pfAppendList(input, items) {
    const list = csv(input.value);
    const have = new Set(list.map((s) => s.toLowerCase()));
    for (const item of items) {
      const t = String(item);
      if (have.has(t.toLowerCase())) continue;
      list.push(t);
      have.add(t.toLowerCase());
    }
    input.value = list.join(', ');
    if (input._chips) input._chips.redraw();
    unmark(input.dataset.path);
  }

  function pfAddSkills(skills) {
    pfAppendList(pfKeySkills(), skills);
    scheduleAutosave();
    pfDrawSuggest();
    toast('Added to key skills. Use "Save to Naukri" to update Naukri.');
  }

  // ---- welcome screen ----

  async function pfPeek() {
    const file = pfId('newResume').files[0];
    const note = pfId('newNote');
    if (!file) return;
    const current = PF.peekTurn();
    note.textContent = 'Reading ' + file.name + '…';
    try {
      const r = await api('POST', '/api/resume/peek', await resumeForm(file));
      if (!current()) return;
      const name = pfId('newName');
      if (!PF.nameTyped && !name.value.trim() && r.first) name.value = r.first;
      const found = [r.name, r.email].filter((x) => x);
      if (!found.length) {
        note.textContent = 'Read, but no name found in it — type your name above.';
      } else {
        note.textContent = 'From your resume: ' + found.join(' · ') + (r.email ? '' : ' — no email found, add it on "Your profile".');
      }
    } catch (err) {
      if (current()) note.textContent = err.message + ' You can still type your name above.';
    }
  }

  async function pfCreate() {
    const nameEl = pfId('newName');
    const fileEl = pfId('newResume');
    const name = nameEl.value.trim();
    const file = fileEl.files[0];
    if (!name) return toast('Type the name this profile should be called');
    if (!file) return toast('Choose your resume file');
    const btn = pfId('newCreate');
    btn.disabled = true;
    try {
      const fd = new FormData();
      fd.append('name', name);
      const r = await api('POST', '/api/profiles', await resumeForm(file, fd));
      S.profile = r.name;
      nameEl.value = '';
      fileEl.value = '';
      pfId('newNote').textContent = '';
      PF.nameTyped = false;
      toast('Profile created for ' + r.label + (r.email ? ' (' + r.email + ')' : '') +
        '. Now connect Naukri: your details will be filled in from your Naukri profile.');
      await modules.shell.startup(r.name);
      show('connect');
    } catch (err) {
      toast(err.message);
    } finally {
      btn.disabled = false;
    }
  }

  // ---- replace resume ----

  async function pfReplaceResume() {
    const fileEl = pfId('pfResumeFile');
    const file = fileEl.files[0];
    if (!file) return toast('Choose a file first');
    const btn = pfId('pfResumeReplace');
    btn.disabled = true;
    try {
      await flushAutosave();
      const r = await api('POST', pfProfilePath(S.profile) + '/resume', await resumeForm(file));
      const n = pfList(r.new_skills).length;
      toast(n ? 'Resume replaced. Reading the years of ' + n + ' new skill(s) from it…' : 'Resume replaced');
      fileEl.value = '';
      fileEl.dispatchEvent(new Event('change', { bubbles: true }));
      await loadProfile(false);
      modules.jobtypes.fillYears(true);
    } catch (err) {
      toast(err.message);
    } finally {
      btn.disabled = false;
    }
  }

  // ---- wiring ----

  (() => {
    const screen = pfId('tab-profile');
    const onEdit = (ev) => {
      const t = ev.target;
      if (!(t instanceof HTMLElement) || t.dataset.noauto || t.type === 'file') return;
      if (t.closest('.jt-modal')) return;
      if (t.dataset.path) unmark(t.dataset.path);
      if (t.dataset.skill) unmark('skill:' + t.dataset.skill);
      if (t.id === 'pfServing' || t.id === 'pfLwd') {
        if (t.id === 'pfLwd') t._keep = '';
        pfNotice();
      }
      if (t.dataset.path === 'user.key_skills') pfDrawSuggest();
      if (t.dataset.path === 'search.locations') pfDrawCityHint();
      scheduleAutosave();
    };
    screen.addEventListener('input', onEdit);
    screen.addEventListener('change', onEdit);
    pfId('pfSave').onclick = () => busy(pfId('pfSave'), () => saveProfile(false));
    pfId('pfResumeReplace').onclick = pfReplaceResume;
    pfId('newResume').addEventListener('change', pfPeek);
    pfId('newName').addEventListener('input', () => { PF.nameTyped = true; });
    pfId('newCreate').onclick = pfCreate;
    hooks.loaded.push(pfOnLoaded);
    hooks.flush.push(flushAutosave);
    hooks.unload.push(pfSaveOnClose);
  })();

  // The profile the form and editors were last drawn for.
  const drawnFor = () => PF.drawn;

  return { drawnFor, pfId, pfGet, pfIsObj, pfProfilePath, pfMoney, pfList, chipBox, scheduleAutosave, saveProfile, unmark, pfDrawMarks, pfAppendList };
})();
