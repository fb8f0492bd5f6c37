// Job types (search.stacks) with keyword counts and the review window of AI suggestions, and the
// years per skill (answers.skill_years) with their resume evidence and the AI reading.

modules.jobtypes = (() => {
  const { pfId, pfGet, pfIsObj, pfProfilePath, pfMoney, pfList, chipBox, scheduleAutosave, unmark, pfDrawMarks, pfAppendList } = modules.profile;

  const JT = {
    seen: null, // the last keyword-seen reply: total and seen; null means no counts
    seenTurn: turns(),
    filledNow: new Set(), // skills the latest AI reading filled, marked until the next draw
    reading: false,
    autoTried: new Set(), // profiles whose automatic reading this page already started
    review: null,
  };
  const JT_HUES = [262, 212, 160, 32, 330, 190, 95, 0];
  const JT_MIN_ADS = 30;

  function jtStacks() {
    return pfList(pfGet(S.prof && S.prof.profile, 'search.stacks'));
  }

  // ---- keyword counts ----

  function jtCounts() {
    return JT.seen && JT.seen.total >= JT_MIN_ADS ? JT.seen : null;
  }

  function jtDecorate(chip, word) {
    const c = jtCounts();
    if (!c || !c.seen) return;
    const n = c.seen[word.trim().toLowerCase()];
    if (typeof n !== 'number') return;
    if (n === 0) {
      chip.title = 'Not in any of the last ' + c.total + ' job ads read. It never helps a job match - you can remove it.';
      chip.classList.add('faded');
    } else {
      chip.title = 'In ' + n + ' of the last ' + c.total + ' job ads read';
    }
  }

  function jtDrawNote() {
    const note = pfId('jtNote');
    if (!note) return;
    note.textContent = '';
    const total = (JT.seen && JT.seen.total) || 0;
    if (total < JT_MIN_ADS) {
      note.textContent = 'Hover a word to see how many job ads use it (counted once the agent has read 30 job ads; ' + total + ' so far).';
      return;
    }
    const faded = new Set([...document.querySelectorAll('#jtList .chip.faded')].map((c) => c.firstChild.nodeValue.trim().toLowerCase()));
    if (!faded.size) {
      note.textContent = 'Every word appears in real job ads (last ' + total + ' read). Hover a word for its count.';
      return;
    }
    const rest = faded.size === 1
      ? ' faded word is in none of the last ' + total + ' job ads read, so it never helps a job match. Remove it with × if you like. Hover any word for its count.'
      : ' faded words are in none of the last ' + total + ' job ads read, so they never help a job match. Remove them with × if you like. Hover any word for its count.';
    note.append(el('b', {}, String(faded.size)), rest);
  }

  async function loadKeywordCounts() {
    const id = S.profile;
    const current = JT.seenTurn();
    try {
      const r = await api('GET', pfProfilePath(id) + '/keyword-seen');
      if (!current() || S.profile !== id) return;
      JT.seen = { total: Number(r.total) || 0, seen: pfIsObj(r.seen) ? r.seen : {} };
    } catch (_) {
      if (!current()) return;
      JT.seen = null;
    }
    for (const e of document.querySelectorAll('#jtList input[data-counts]')) if (e._chips) e._chips.redraw();
    jtDrawNote();
  }

  // ---- the job-type editor ----

  function jtField(label, input) {
    return el('label', { className: 'field' }, el('span', {}, label), input);
  }

  function jtChips(value, placeholder, counts, name) {
    const input = el('input', { type: 'text', placeholder, value: pfList(value).join(', ') });
    input.dataset.stack = name;
    if (counts) input.dataset.counts = '1';
    return input;
  }

  function renderStacks(list) {
    const box = pfId('jtList');
    if (!box) return;
    const stacks = list || jtStacks();
    box.textContent = '';
    let n = 0;
    stacks.forEach((s, i) => {
      const on = !s.disabled;
      if (on) n++;
      const sw = el('input', { type: 'checkbox', checked: on });
      sw.dataset.stack = 'on';
      sw.onchange = () => {
        const next = readStacks();
        renderStacks(next);
        if (!next.some((x) => !x.disabled)) toast('At least one job type must be switched on to search.');
      };
      const up = el('button', { type: 'button', className: 'btn small', title: 'Higher preference', disabled: i === 0 }, '↑');
      const down = el('button', { type: 'button', className: 'btn small', title: 'Lower preference', disabled: i === stacks.length - 1 }, '↓');
      const del = el('button', { type: 'button', className: 'btn small' }, 'Remove');
      up.onclick = () => jtMove(i, -1);
      down.onclick = () => jtMove(i, 1);
      del.onclick = () => {
        const next = readStacks();
        next.splice(i, 1);
        renderStacks(next);
        scheduleAutosave();
      };
      const name = el('input', { type: 'text', value: s.name || '' });
      name.dataset.stack = 'name';
      const queries = jtChips(s.queries, 'Add a job title…', false, 'queries');
      const keywords = jtChips(s.keywords, 'Add a word…', true, 'keywords');
      const must = jtChips(s.must_have_any, 'Add a must-have word…', true, 'must_have_any');
      const card = el('div', { className: 'jt-card' + (on ? '' : ' off') },
        el('div', { className: 'jt-head' },
          el('span', { className: 'jt-num' }, on ? String(n) : '–'),
          el('span', { className: 'jt-prio' }, on ? (n === 1 ? 'Priority 1 - your first choice' : 'Priority ' + n) : 'Switched off - not searched'),
          el('label', { className: 'jt-switch', title: 'Switch off to stop searching this job type without deleting it' }, sw, ' Looking for this'),
          el('span', { className: 'jt-btns' }, up, down, del)),
        el('div', { className: 'jt-fields' },
          jtField('Name', name),
          jtField('Job titles to search', queries),
          jtField('Words to look for in the job description', keywords),
          jtField('Must mention at least one of (optional)', must)));
      card.style.setProperty('--jt-h', String(JT_HUES[i % JT_HUES.length]));
      // full_match_hits is no field: it travels with its card.
      card._hits = typeof s.full_match_hits === 'number' ? s.full_match_hits : 4;
      box.append(card);
      chipBox(queries);
      chipBox(keywords, { decorate: jtDecorate });
      chipBox(must, { decorate: jtDecorate });
    });
    jtDrawNote();
  }

  function readStacks() {
    return [...document.querySelectorAll('#jtList .jt-card')].map((card) => {
      const get = (k) => card.querySelector('input[data-stack="' + k + '"]');
      return {
        name: get('name').value.trim(),
        queries: csv(get('queries').value),
        keywords: csv(get('keywords').value),
        must_have_any: csv(get('must_have_any').value),
        full_match_hits: card._hits,
        disabled: !get('on').checked,
      };
    });
  }

  function jtMove(i, by) {
    const list = readStacks();
    const j = i + by;
    if (j < 0 || j >= list.length) return;
    [list[i], list[j]] = [list[j], list[i]];
    renderStacks(list);
    scheduleAutosave();
  }

  function jtAdd() {
    const list = readStacks();
    list.push({ name: 'New job type', queries: [], keywords: [], must_have_any: [], full_match_hits: 4, disabled: false });
    renderStacks(list);
    scheduleAutosave();
  }

  // ---- suggestions from the resume ----

  async function jtSuggest() {
    const btn = pfId('jtSuggest');
    const id = S.profile;
    btn.disabled = true;
    btn.textContent = 'Reading your resume…';
    try {
      const r = await withProgress(() => api('GET', pfProfilePath(id) + '/suggest-stacks'), 'Reading your resume…');
      if (S.profile !== id) return;
      const filled = applySkillYears(pfList(r.skill_years));
      const stacks = pfList(r.stacks);
      if (!stacks.length) {
        toast('Your resume suggests no job types.');
        return;
      }
      JT.review = {
        source: r.source,
        cost: r.cost,
        areas: pfList(r.areas),
        roles: pfList(r.roles),
        extra: pfList(r.extra),
        items: stacks.map((s) => ({ stack: s, on: true })),
        filled,
        msg: '',
      };
      jtReviewDraw();
      jtModal().hidden = false;
    } catch (err) {
      toast(err.message);
    } finally {
      btn.disabled = false;
      btn.textContent = 'Suggest from my resume (AI)';
    }
  }

  function jtModal() { return pfId('stackModal'); }
  function jtClose() {
    jtModal().hidden = true;
    pfId('stackModalBox').textContent = '';
    JT.review = null;
  }

  function jtChipRow(list) {
    return el('span', { className: 'jt-chiprow' }, ...pfList(list).map((w) => el('span', { className: 'chip' }, String(w))));
  }

  function jtReviewDraw() {
    const rv = JT.review;
    const box = jtModal();
    if (!rv || !box) return;
    const inner = pfId('stackModalBox');
    inner.textContent = '';
    const note = el('div', { className: 'jt-rnote' });
    if (rv.source === 'ai') {
      note.append(el('p', {}, 'The AI read only your resume and the profile facts you entered (headline, key skills, years per skill) and suggests these job types, best fit first (cost ' + pfMoney(rv.cost) + ').'));
    } else {
      note.append(el('p', {}, 'One job type was built from your own headline and key skills; edit it freely. Save an OpenAI key under You → Answers & AI and the AI reads your whole resume and suggests all your job types.'));
    }
    const p = el('p', {});
    if (rv.areas.length) p.append('Skill areas found in your resume (each one is covered by a job type): ', jtChipRow(rv.areas));
    p.append(' Untick any you don\'t want. Nothing changes until you click "Use".');
    note.append(p);
    if (rv.filled) note.append(el('p', {}, 'The same reading filled ' + rv.filled + ' of your years per skill, further down this page. Check them.'));
    if (rv.roles.length) {
      note.append(el('p', {}, 'Roles your resume says you have worked as (kept in your profile, used to leave out jobs titled for another occupation): ', jtChipRow(rv.roles)));
    }
    const list = el('div', { className: 'jt-rlist' });
    rv.items.forEach((it, i) => {
      const s = it.stack;
      const tick = el('input', { type: 'checkbox', checked: it.on });
      tick.onchange = () => { it.on = tick.checked; };
      list.append(el('div', { className: 'jt-card jt-rcard' },
        el('label', { className: 'jt-rhead' }, tick, ' ' + (i + 1) + '. ' + (s.name || '')),
        el('div', { className: 'jt-rrow' }, el('span', { className: 'muted' }, 'Job titles searched'), jtChipRow(s.queries)),
        el('div', { className: 'jt-rrow' }, el('span', { className: 'muted' }, 'Words looked for in the description (from your resume)'), jtChipRow(s.keywords)),
        el('div', { className: 'jt-rrow' }, el('span', { className: 'muted' }, 'A job counts for this type if it mentions any of'), jtChipRow(s.must_have_any))));
    });
    const parts = [el('h3', {}, 'Job types suggested from your resume'), note, list];
    if (rv.source === 'ai') parts.push(jtExtraCard(rv));
    const msg = el('p', { className: 'jt-rmsg', role: 'status' }, rv.msg);
    const use = el('button', { type: 'button', className: 'btn primary' }, 'Use the ticked job types');
    const cancel = el('button', { type: 'button', className: 'btn' }, 'Cancel - keep my list');
    use.onclick = jtUse;
    cancel.onclick = jtClose;
    parts.push(msg, el('div', { className: 'row pf-row' }, use, cancel));
    inner.append(el('div', { className: 'jt-modal' }, ...parts));
  }

  function jtReviewMsg(text) {
    JT.review.msg = text;
    const m = jtModal().querySelector('.jt-rmsg');
    if (m) m.textContent = text;
  }

  function jtExtraCard(rv) {
    const btns = el('div', { className: 'row pf-wrap' });
    if (!rv.extra.length) btns.append(el('span', { className: 'muted' }, 'Nothing - every main area has a job type.'));
    for (const x of rv.extra) {
      const label = '+ ' + x.area + (x.years ? ' · ' + x.years + ' yrs' : '');
      const b = el('button', { type: 'button', className: 'btn chip-btn', title: 'Build a job type for ' + x.area }, label);
      b.onclick = () => jtBuild(x.area, b, label);
      btns.append(b);
    }
    const field = el('input', { type: 'text', placeholder: 'Another skill or role, e.g. Payroll, Golang, Key accounts' });
    const go = el('button', { type: 'button', className: 'btn' }, '+ Build job type');
    go.onclick = () => { if (field.value.trim()) jtBuild(field.value.trim(), go, '+ Build job type'); };
    field.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        go.click();
      }
    });
    return el('div', { className: 'card jt-extra' },
      el('h4', {}, 'Also in your resume, without a job type of its own'),
      el('p', { className: 'muted' }, 'Jobs for these are only found when they also fit a job type above. Build a job type for any you want searched on its own.'),
      btns, el('div', { className: 'row pf-row' }, field, go));
  }

  async function jtBuild(area, btn, label) {
    const rv = JT.review;
    btn.disabled = true;
    btn.textContent = 'Building…';
    try {
      const r = await api('POST', pfProfilePath(S.profile) + '/suggest-stack', { area });
      if (JT.review !== rv) return;
      rv.items.push({ stack: r.stack, on: true });
      rv.extra = rv.extra.filter((x) => String(x.area).toLowerCase() !== area.toLowerCase());
      rv.msg = 'Added "' + ((r.stack && r.stack.name) || area) + '" (cost ' + pfMoney(r.cost) + '). It is ticked; untick it if you don\'t want it.';
      jtReviewDraw();
    } catch (err) {
      if (JT.review !== rv) return;
      jtReviewMsg(err.message);
      btn.disabled = false;
      btn.textContent = label;
    }
  }

  function jtUse() {
    const rv = JT.review;
    const ticked = rv.items.filter((it) => it.on).map((it) => it.stack);
    if (!ticked.length) {
      jtReviewMsg('Tick at least one job type, or click "Cancel - keep my list".');
      return;
    }
    const stacks = ticked.map((s) => ({
      name: s.name || '',
      queries: pfList(s.queries),
      keywords: pfList(s.keywords),
      must_have_any: pfList(s.must_have_any),
      full_match_hits: typeof s.full_match_hits === 'number' && s.full_match_hits > 0 ? s.full_match_hits : 4,
      disabled: false,
    }));
    const roles = document.querySelector('#tab-profile [data-path="user.my_roles"]');
    if (roles && rv.roles.length) pfAppendList(roles, rv.roles);
    renderStacks(stacks);
    scheduleAutosave();
    jtClose();
    toast('Your job types now come from your resume: ' + stacks.map((s) => s.name).join(', ') + '. Saved.');
  }

  // ---- years per skill ----

  function jtWhy() {
    const a = S.prof.profile.answers;
    if (!pfIsObj(a.skill_years_why)) a.skill_years_why = {};
    return a.skill_years_why;
  }

  function renderSkills() {
    const body = pfId('skList');
    if (!body || !S.prof) return;
    const table = pfGet(S.prof.profile, 'answers.skill_years') || {};
    const why = jtWhy();
    body.textContent = '';
    // Case-blind order by code point: a locale collator costs tens of ms to set up on first use.
    const fold = (k) => k.toLowerCase();
    const skills = Object.keys(table).sort((a, b) => (fold(a) < fold(b) ? -1 : fold(a) > fold(b) ? 1 : a < b ? -1 : a > b ? 1 : 0));
    for (const s of skills) {
      const y = Number(table[s]) || 0;
      const years = el('input', { type: 'number', min: '0', step: '0.5', placeholder: 'not claimed', value: y > 0 ? String(y) : '' });
      years.dataset.skill = s;
      const del = el('button', { type: 'button', className: 'btn small', title: 'Remove' }, '×');
      del.onclick = () => {
        const t = readSkills();
        delete t[s];
        delete jtWhy()[s];
        S.prof.profile.answers.skill_years = t;
        unmark('skill:' + s);
        renderSkills();
        scheduleAutosave();
      };
      const tr = el('tr', { className: JT.filledNow.has(s) ? 'sk-filled' : '' },
        el('td', { className: 'sk-name' }, s), el('td', {}, years), el('td', { className: 'sk-why' }, String(why[s] || '')), el('td', {}, del));
      tr.dataset.skill = s;
      body.append(tr);
    }
    JT.filledNow = new Set();
    pfId('skEmpty').hidden = skills.length > 0;
    pfDrawMarks();
  }

  // Skill to years from the table; an empty or unreadable field counts as 0, a negative one keeps
  // the value last read.
  function readSkills() {
    const out = {};
    const old = pfGet(S.prof && S.prof.profile, 'answers.skill_years') || {};
    for (const e of document.querySelectorAll('#skList input[data-skill]')) {
      const s = e.dataset.skill;
      const v = e.value.trim() === '' ? 0 : Number(e.value);
      const bad = e.validity.badInput || e.validity.rangeUnderflow || !Number.isFinite(v);
      e.classList.toggle('invalid', bad);
      out[s] = bad ? Number(old[s]) || 0 : v;
    }
    return out;
  }

  function jtAddSkill() {
    const f = pfId('skNew');
    const s = f.value.trim().toLowerCase();
    if (!s) return;
    const t = readSkills();
    if (!(s in t)) t[s] = 0;
    S.prof.profile.answers.skill_years = t;
    f.value = '';
    renderSkills();
    scheduleAutosave();
  }

  // Lays AI readings over the table: only rows without years take them. Gives the rows filled.
  function applySkillYears(rows) {
    const t = readSkills();
    const why = jtWhy();
    let filled = 0;
    const now = new Set();
    for (const r of rows) {
      const s = r && r.skill;
      if (typeof s !== 'string' || !(s in t) || t[s] > 0) continue;
      if (r.why) why[s] = String(r.why);
      const y = Number(r.years);
      if (y > 0) {
        t[s] = y;
        now.add(s);
        filled++;
      }
    }
    S.prof.profile.answers.skill_years = t;
    JT.filledNow = now;
    renderSkills();
    if (filled) scheduleAutosave();
    return filled;
  }

  function jtLocalStamp(d) {
    const p = (n) => String(n).padStart(2, '0');
    const off = -d.getTimezoneOffset();
    const sign = off >= 0 ? '+' : '-';
    return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + 'T' + p(d.getHours()) + ':' + p(d.getMinutes()) + ':' + p(d.getSeconds()) +
      sign + p(Math.floor(Math.abs(off) / 60)) + ':' + p(Math.abs(off) % 60);
  }

  async function fillYears(quiet) {
    if (JT.reading || !S.prof) return;
    const msg = pfId('skMsg');
    const btn = pfId('skFill');
    const t = readSkills();
    const blank = Object.keys(t).filter((s) => !(t[s] > 0));
    if (!blank.length) {
      if (!quiet) msg.textContent = 'Every skill already has a number. Clear one and read it again if you want.';
      return;
    }
    const id = S.profile;
    JT.reading = true;
    btn.disabled = true;
    btn.textContent = 'Reading your resume…';
    try {
      const r = await withProgress(() => api('POST', pfProfilePath(id) + '/skill-years', { skills: blank }), 'Reading your resume…');
      if (S.profile !== id) return;
      const rows = pfList(r.skills);
      const filled = applySkillYears(rows);
      S.prof.profile.answers.skill_years_read_at = jtLocalStamp(new Date());
      scheduleAutosave();
      const cost = pfMoney(r.cost);
      const stayed = rows.filter((x) => !(Number(x && x.years) > 0)).length;
      msg.textContent = filled
        ? 'Read ' + filled + ' of ' + blank.length + ' from your resume (cost ' + cost + '). Check each number - it is sent to employers as your answer.' +
          (stayed ? ' ' + stayed + ' stayed blank: your resume does not show them.' : '')
        : 'Your resume does not show years for these skills, so they stay blank (cost ' + cost + ').';
    } catch (err) {
      if (S.profile === id) {
        msg.textContent = err.message;
        if (!quiet) toast(err.message);
      }
    } finally {
      JT.reading = false;
      btn.disabled = false;
      btn.textContent = 'Fill the years from my resume (AI)';
    }
  }

  // The one automatic reading of a resume's years, when the profile screen is shown.
  function autoFillYears() {
    const p = S.prof && S.prof.profile;
    if (!p || !pfGet(p, 'user.resume') || pfGet(p, 'answers.skill_years_read_at')) return;
    if (JT.autoTried.has(S.profile)) return;
    JT.autoTried.add(S.profile);
    fillYears(true);
  }

  (() => {
    pfId('jtAdd').onclick = jtAdd;
    pfId('jtSuggest').onclick = jtSuggest;
    pfId('skAdd').onclick = jtAddSkill;
    pfId('skNew').addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        jtAddSkill();
      }
    });
    pfId('skFill').onclick = () => fillYears(false);
    loaders.profile = autoFillYears;
  })();

  return { loadKeywordCounts, renderStacks, readStacks, renderSkills, readSkills, fillYears };
})();
