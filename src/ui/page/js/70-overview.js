// Reports, open questions, remembered answers with the AI card, Home's world cards and the
// fixed help screens.
modules.overview = (() => {
  const msg = (e) => (e && e.message ? e.message : String(e));
  const profileId = () => S.profile || '';

  // A newer call of a loader supersedes an older one still waiting for its reply.
  function latest() {
    let n = 0;
    return () => {
      const mine = ++n;
      return () => mine === n;
    };
  }

  // Shows a loading line while fn runs.
  async function loading(id, fn) {
    const line = $(id);
    if (line) line.hidden = false;
    try {
      return await fn();
    } finally {
      if (line) line.hidden = true;
    }
  }

  // Posts from a button: disabled until the request ends.
  async function posting(button, fn) {
    if (button.disabled) return undefined;
    button.disabled = true;
    try {
      return await fn();
    } finally {
      button.disabled = false;
    }
  }

  // ---- Reports ----

  const rep = { want: '', next: latest() };

  function reportName(file) {
    return String(file).replace(/\.html$/, '').replace('_', ' ').replace('_test', '  (test run)');
  }

  function reportPath(file) {
    return '/reports/' + encodeURIComponent(profileId()) + '/' + encodeURIComponent(file) + '?t=' + encodeURIComponent(TOKEN);
  }

  function showReport() {
    const file = $('repList').value;
    $('repOpen').disabled = !file;
    const src = file ? reportPath(file) : 'about:blank';
    const frame = reportFrame();
    if (frame.getAttribute('src') !== src) frame.setAttribute('src', src);
    // Without a report the frame gives way to a line that says when one appears.
    frame.hidden = !file;
    $('repEmpty').hidden = !!file;
    fitFrame();
  }

  // The report frame is made when Reports is first shown: a frame costs its own document.
  function reportFrame() {
    let frame = $('repFrame');
    if (!frame) {
      frame = el('iframe', { id: 'repFrame', class: 'ov-frame', title: 'Report', src: 'about:blank' });
      $('tab-reports').appendChild(frame);
    }
    return frame;
  }

  // The frame takes the height left below it in the window.
  function fitFrame() {
    const frame = $('repFrame');
    if (!frame || frame.offsetParent === null) return;
    const top = frame.getBoundingClientRect().top;
    frame.style.height = Math.max(320, Math.floor(window.innerHeight - top - 24)) + 'px';
  }

  // Lists the reports under the portal filter; `file` (the run view's report link) is selected
  // once it is listed, even when an older call's reply arrives after this one.
  async function loadReports(file) {
    if (file) rep.want = String(file);
    const current = rep.next();
    const prof = profileId();
    const list = $('repList');
    let files = [];
    let failed = '';
    await loading('repLoading', async () => {
      try {
        const r = prof ? await api('GET', pp('reports')) : [];
        files = (Array.isArray(r) ? r : []).map((x) => x && x.file).filter((f) => typeof f === 'string' && f);
      } catch (e) {
        failed = msg(e);
      }
    });
    if (!current() || prof !== profileId()) return;
    const portal = $('repPortal').value;
    if (portal === 'linkedin') files = files.filter((f) => f.includes('_linkedin'));
    else if (portal === 'naukri') files = files.filter((f) => !f.includes('_linkedin'));
    const keep = list.value;
    list.replaceChildren();
    if (!files.length) {
      list.appendChild(el('option', { value: '', textContent: failed || 'No reports yet' }));
    }
    for (const f of files) list.appendChild(el('option', { value: f, textContent: reportName(f) }));
    let pick = '';
    if (rep.want && files.includes(rep.want)) pick = rep.want;
    else if (keep && files.includes(keep)) pick = keep;
    else if (files.length) pick = files[0];
    if (!failed) rep.want = '';
    list.value = pick;
    showReport();
  }

  $('repPortal').addEventListener('change', () => loadReports());
  $('repList').addEventListener('change', showReport);
  $('repOpen').addEventListener('click', async () => {
    const file = $('repList').value;
    if (!file) return;
    try {
      await api('POST', '/api/open', { url: baseURL() + reportPath(file) });
    } catch (e) {
      toast(msg(e));
    }
  });
  window.addEventListener('resize', fitFrame);

  // Shown by navigation, or by the run view's report link (S.openReport names the file). A
  // report of the other portal opens that portal's world, since the filter follows the world.
  loaders.reports = () => {
    const portal = currentPortal();
    const want = S.openReport ? String(S.openReport) : '';
    if (want && portal) {
      const of = want.includes('_linkedin') ? 'linkedin' : 'naukri';
      if (of !== portal) return openWorld(of);
    }
    S.openReport = null;
    const sel = $('repPortal');
    sel.value = portal;
    sel.disabled = !!portal;
    return loadReports(want);
  };

  // ---- Questions ----

  const STOP = new Set(('what is your are you do have how many the a an of in to for with and or on at please ' +
    'kindly mention enter can will be this that').split(' '));

  // The words an answer rule matches on: lower case, only a-z 0-9 . + #, no stop words, four.
  function questionKeyWords(question) {
    return String(question == null ? '' : question).toLowerCase().replace(/[^a-z0-9.+# ]/g, ' ')
      .split(' ').filter((w) => w && !STOP.has(w)).slice(0, 4).join(' ');
  }

  // Typed but unsaved card fields, per profile and question, kept across reloads.
  const qDrafts = new Map();
  const qNext = latest();

  async function loadQuestions() {
    const current = qNext();
    const prof = profileId();
    const box = $('qsList');
    let rows;
    try {
      rows = await loading('qsLoading', () => api('GET', pp('unanswered')));
    } catch (e) {
      if (current()) fill(box, el('div', { class: 'empty bad' }, msg(e)));
      return;
    }
    if (!current() || prof !== profileId()) return;
    rows = (Array.isArray(rows) ? rows : []).filter((q) => q && typeof q.question === 'string');
    if (!rows.length) {
      fill(box, el('div', { class: 'card empty' }, 'Nothing waiting. New questions appear here after live runs.'));
      return;
    }
    fill(box, rows.map((q) => questionCard(prof, q)));
  }

  function questionCard(prof, q) {
    const dk = prof + '\n' + q.question;
    const d = qDrafts.get(dk) || {};
    const match = el('input', { type: 'text', value: d.match != null ? d.match : questionKeyWords(q.question), autocomplete: 'off' });
    const answer = el('input', { type: 'text', value: d.answer || '', placeholder: 'Yes / No / a number / text', autocomplete: 'off' });
    const keep = () => qDrafts.set(dk, { match: match.value, answer: answer.value });
    match.addEventListener('input', keep);
    answer.addEventListener('input', keep);
    const save = el('button', { class: 'btn primary', type: 'button' }, 'Save answer');
    const never = el('button', { class: 'btn', type: 'button' }, 'Never answer this');
    save.addEventListener('click', () => posting(save, async () => {
      try {
        await api('POST', pp('answer'), { question: q.question, match: match.value, answer: answer.value });
      } catch (e) {
        toast(msg(e));
        return;
      }
      qDrafts.delete(dk);
      toast('Saved. Jobs that asked this will be retried.');
      await loadQuestions();
      await loadProfile(true);
    }));
    never.addEventListener('click', () => posting(never, async () => {
      try {
        await api('POST', pp('dismiss'), { question: q.question });
      } catch (e) {
        return; // nothing shown; the list keeps its state
      }
      qDrafts.delete(dk);
      await loadQuestions();
      await loadProfile(true);
    }));
    const id = 'qs' + Math.random().toString(36).slice(2);
    return el('div', { class: 'card ov-question' },
      el('div', { class: 'ov-qtext' }, el('b', null, q.question), el('span', { class: 'muted' }, ' · asked ' + (Number(q.count) || 0) + '×')),
      el('div', { class: 'ov-qfields' },
        el('div', { class: 'field' }, el('label', { for: id + 'm' }, 'Match questions containing these words'), Object.assign(match, { id: id + 'm' })),
        el('div', { class: 'field' }, el('label', { for: id + 'a' }, 'Your answer'), Object.assign(answer, { id: id + 'a' }))),
      el('div', { class: 'row' }, save, never));
  }

  // ---- Answers & AI ----

  const SOURCES = { you: 'You', ai: 'AI', rules: 'From profile' };
  const ans = { rows: [], prof: '', drafts: new Map(), next: latest() };

  async function loadAnswers() {
    const current = ans.next();
    const prof = profileId();
    let rows;
    try {
      rows = await loading('ansLoading', () => api('GET', pp('answers')));
    } catch (e) {
      if (current()) fill($('ansList'), el('div', { class: 'empty bad' }, msg(e)));
      return;
    }
    if (!current() || prof !== profileId()) return;
    if (ans.prof !== prof) ans.drafts.clear();
    ans.prof = prof;
    ans.rows = (Array.isArray(rows) ? rows : []).filter((a) => a && typeof a.key === 'string');
    const keys = new Set(ans.rows.map((a) => a.key));
    for (const k of [...ans.drafts.keys()]) if (!keys.has(k)) ans.drafts.delete(k);
    drawAnswers();
  }

  function shownAnswers() {
    const q = $('ansSearch').value.trim().toLowerCase();
    const f = $('ansFilter').value;
    return ans.rows.filter((a) => {
      if (f === 'rejected' ? !(Number(a.rejected) > 0) : f && a.source !== f) return false;
      return !q || (String(a.question || '') + ' ' + String(a.answer || '')).toLowerCase().includes(q);
    });
  }

  function drawAnswers() {
    const box = $('ansList');
    const rows = shownAnswers();
    if (!rows.length) {
      fill(box, el('div', { class: 'empty' }, ans.rows.length ? 'Nothing matches.' : 'No saved answers yet. They appear here after live runs.'));
      return;
    }
    // Rows go into the bodies before they join the page: one layout for the whole list.
    fill(box, el('table', { class: 'list list-answers' },
      el('thead', null, el('tr', null, el('th', { class: 'ov-aq' }, 'Question'), el('th', { class: 'ov-aa' }, 'Answer'), el('th', { class: 'ov-by' }, 'By'), el('th', { class: 'ov-used' }, 'Used'), el('th', { class: 'ov-abtn' }, el('span', { class: 'sr-only' }, 'Actions')))),
      rowBodies(rows.map(answerRow))));
  }

  // Rows are clones of one prototype; the list box has one handler for all of their controls,
  // and a row's answer is its `qvRow`.
  let answerProto = null;
  function answerProtoRow() {
    if (!answerProto) {
      answerProto = el('tr', null,
        el('td', { class: 'ov-aq' }, el('div', null, '')),
        el('td', { class: 'ov-aa' }, el('input', { type: 'text', 'aria-label': 'Answer', autocomplete: 'off' })),
        el('td', { class: 'ov-by' }, ''),
        el('td', { class: 'ov-used' }, ''),
        el('td', { class: 'ov-abtn' },
          el('button', { class: 'btn small primary', type: 'button', dataset: { act: 'save' } }, 'Save'),
          el('button', { class: 'btn small danger', type: 'button', title: 'Forget this answer', 'aria-label': 'Forget this answer', dataset: { act: 'forget' } }, '×')));
    }
    return answerProto.cloneNode(true);
  }

  function answerRow(a) {
    const options = (Array.isArray(a.options) ? a.options : []).filter((o) => typeof o === 'string');
    const stored = String(a.answer == null ? '' : a.answer);
    const draft = ans.drafts.get(a.key);
    const tr = answerProtoRow();
    tr.qvRow = a;
    tr.dataset.key = a.key;
    const c = tr.cells;
    c[0].firstChild.firstChild.data = String(a.question || '');
    if (options.length) c[0].appendChild(el('div', { class: 'muted small' }, 'Choices: ' + options.join(' | ')));
    if (Number(a.rejected) > 0) c[0].appendChild(el('div', { class: 'warn small' }, 'Naukri did not accept an application after this answer - check it'));
    if (options.length) {
      const input = el('select', { 'aria-label': 'Answer' });
      const all = options.includes(stored) ? options : options.concat([stored]);
      for (const o of all) input.appendChild(el('option', { value: o, textContent: o }));
      input.value = draft != null && all.includes(draft) ? draft : stored;
      c[1].replaceChildren(input);
    } else {
      c[1].firstChild.value = draft != null ? draft : stored;
    }
    const source = String(a.source == null ? '' : a.source);
    c[2].firstChild.data = Object.prototype.hasOwnProperty.call(SOURCES, source) ? SOURCES[source] : source;
    c[3].firstChild.data = (Number(a.used) || 0) + '×';
    return tr;
  }

  const answerOf = (node) => {
    const tr = node.closest('tr');
    return tr && tr.qvRow ? tr : null;
  };
  const answerInput = (tr) => tr.cells[1].firstChild;
  // Edits are drafts until saved: a text answer as typed, a choice once chosen.
  const keepDraft = (ev) => {
    const tr = answerOf(ev.target);
    if (tr && ev.target === answerInput(tr) && (ev.type === 'change') === (ev.target.tagName === 'SELECT')) ans.drafts.set(tr.qvRow.key, ev.target.value);
  };
  $('ansList').addEventListener('input', keepDraft);
  $('ansList').addEventListener('change', keepDraft);
  $('ansList').addEventListener('click', (ev) => {
    const b = ev.target.closest('button[data-act]');
    const tr = b && answerOf(b);
    if (!tr) return;
    const a = tr.qvRow;
    if (b.dataset.act === 'save') {
      const input = answerInput(tr);
      posting(b, async () => {
        try {
          await api('POST', pp('answers'), { key: a.key, answer: input.value });
        } catch (e) {
          toast(msg(e));
          return;
        }
        ans.drafts.delete(a.key);
        toast('Saved. This answer is now yours and is used from now on.');
        await loadAnswers();
      });
    } else if (b.dataset.act === 'forget') {
      if (!confirm('Forget this answer? The app will work it out again, or ask you, next time.')) return;
      posting(b, async () => {
        try {
          await api('POST', pp('answers'), { key: a.key, delete: true });
        } catch (e) {
          toast(msg(e));
          return;
        }
        ans.drafts.delete(a.key);
        await loadAnswers();
      });
    }
  });

  $('ansSearch').addEventListener('input', drawAnswers);
  $('ansFilter').addEventListener('change', drawAnswers);

  const aiNext = latest();

  async function loadAI() {
    const current = aiNext();
    const card = $('aiCard');
    let st;
    try {
      st = await api('GET', '/api/ai');
    } catch (e) {
      if (current()) fill(card, el('h3', null, 'AI help'), el('p', { class: 'bad' }, msg(e)));
      return;
    }
    if (!current()) return;
    if (st.set) drawAIOn(card, String(st.model || ''));
    else drawAIOff(card);
  }

  function drawAIOn(card, model) {
    const remove = el('button', { class: 'btn danger', type: 'button' }, 'Remove key and turn AI off');
    remove.addEventListener('click', () => {
      if (!confirm('Remove the OpenAI key? AI help turns off.')) return;
      posting(remove, async () => {
        try {
          await api('DELETE', '/api/ai');
        } catch (e) {
          toast(msg(e));
          return;
        }
        toast('Key removed. AI help is off.');
        await loadAI();
      });
    });
    fill(card,
      el('h3', null, el('span', { class: 'good' }, '● '), 'AI help: on'),
      el('p', { class: 'muted' },
        'A question that is not in your saved answers or your profile is answered by the AI (', el('b', null, model || 'default model'),
        ') from your resume. A confident answer is sent by itself; written answers use a stronger model that thinks first. ' +
        'When it is unsure, the popup opens with the AI\'s draft for you to check. Every AI answer is listed below as "AI" for review.'),
      el('div', { class: 'row' }, remove));
  }

  function drawAIOff(card) {
    const key = el('input', {
      type: 'password', class: 'grow', placeholder: 'sk-…', autocomplete: 'off', spellcheck: false,
      'aria-label': 'OpenAI API key', attrs: { autocapitalize: 'off', 'data-lpignore': 'true', 'data-1p-ignore': 'true' },
    });
    const save = el('button', { class: 'btn primary', type: 'button' }, 'Save key');
    const submit = async () => {
      if (save.disabled) return;
      const value = key.value;
      save.disabled = true;
      save.textContent = 'Checking with OpenAI...';
      let r;
      try {
        r = await api('POST', '/api/ai', { key: value });
      } catch (e) {
        // The key never reaches the screen, even inside a service's error text.
        const text = value.trim() ? msg(e).split(value.trim()).join('…') : msg(e);
        toast(text);
        save.disabled = false;
        save.textContent = 'Save key';
        return;
      }
      key.value = '';
      toast('Key saved. AI help is on (' + String(r.model || '') + ').');
      await loadAI();
    };
    save.addEventListener('click', submit);
    key.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') submit();
    });
    fill(card,
      el('h3', null, 'AI help (optional)'),
      el('p', { class: 'muted' },
        'With your own OpenAI API key, the AI answers the questions your saved answers do not cover, from your resume, and you get a popup only when it is unsure. ' +
        'Your resume and profile are sent to OpenAI for this. The key is stored encrypted on this PC, readable only by your own account, and never shown again. ' +
        'It costs a few paise per question.'),
      el('div', { class: 'row' }, key, save));
  }

  loaders.questions = loadQuestions;
  loaders.answers = () => Promise.all([loadAnswers(), loadAI()]);

  // ---- Home ----

  const homeNext = latest();
  // The profile reply Home was last drawn from: a profile load redraws Home only when it is new.
  let homeDrawnFrom = null;

  function num(v) {
    const n = Number(v);
    return Number.isFinite(n) ? n : 0;
  }

  async function renderHome() {
    const current = homeNext();
    const prof = profileId();
    homeDrawnFrom = S.prof;
    let needs = [];
    let ai = {};
    let site = {};
    await loading('homeLoading', () => Promise.all([
      prof ? api('GET', pp('needs-you')).then((r) => { needs = Array.isArray(r) ? r : []; }, () => {}) : null,
      api('GET', '/api/ai').then((r) => { ai = r || {}; }, () => {}),
      prof ? api('GET', pp('sitelogin')).then((r) => { site = r || {}; }, () => {}) : null,
    ]));
    if (!current() || prof !== profileId()) return;
    const P = (S.prof && S.prof.profile) || {};
    const stats = (S.prof && S.prof.portal_stats) || {};
    const nk = stats.naukri || {};
    const li = stats.linkedin || {};
    const limits = P.limits || {};
    const lin = P.linkedin || {};
    const sched = P.schedule || {};
    const blockers = (S.prof && Array.isArray(S.prof.blockers)) ? S.prof.blockers : [];
    const companyWaiting = needs.filter((j) => j && String(j.reason || '').startsWith('company site')).length;
    const aiOn = !!ai.set;
    const naukriOn = !!(S.prof && S.prof.connected);
    const liConnected = !!(S.prof && S.prof.linkedin_connected);
    const liCap = num(lin.daily_cap) > 0 ? num(lin.daily_cap) : 10;
    const times = Array.isArray(sched.times) ? sched.times.filter((t) => typeof t === 'string') : [];
    const autoOn = !!(S.prof && S.prof.scheduled);

    const portalFigures = (s, cap) => [
      [num(s.applied_today) + '/' + num(cap), 'today'],
      [num(s.applied_week), 'this week'],
      [num(s.applied_total), 'all time'],
      [num(s.needs_manual), 'need you'],
    ];
    const cards = [
      {
        world: 'naukri', ready: naukriOn, state: naukriOn ? 'Connected' : 'Not connected yet',
        figures: portalFigures(nk, limits.daily_cap),
      },
      {
        world: 'linkedin', ready: liConnected && !!lin.enabled,
        state: !liConnected ? 'Not connected yet' : (lin.enabled ? 'Connected and on' : 'Connected, switched off'),
        figures: portalFigures(li, liCap),
      },
      {
        world: 'company', ready: aiOn,
        state: aiOn ? (site.set ? 'AI on, job-site login saved' : 'AI on - add your job-site login') : 'Needs an OpenAI key (Answers & AI)',
        figures: [[companyWaiting, 'waiting for you']],
      },
      {
        world: 'you', ready: !blockers.length,
        state: blockers.length ? blockers.length + ' thing(s) to finish in your profile' : 'Profile complete',
        figures: [[num(S.prof && S.prof.unanswered), 'questions'], [aiOn ? 'On' : 'Off', 'AI help']],
        line: 'Automatic runs: ' + (autoOn ? 'on (' + times.join(', ') + ')' : 'off'),
      },
    ];
    fill($('homeCards'), cards.map(homeCard));
  }

  function homeCard(c) {
    const w = worldOf(c.world) || { name: c.world, icon: '' };
    const open = el('button', { class: 'btn' + (c.ready ? '' : ' primary'), type: 'button' }, 'Open ' + w.name);
    open.addEventListener('click', () => openWorld(c.world));
    return el('div', { class: 'card ov-world', dataset: { world: c.world }, style: w.color ? '--wc: ' + w.color : undefined },
      el('div', { class: 'ov-whead' }, el('span', { class: 'ov-wicon', 'aria-hidden': 'true' }, worldIcon(w, 18)), el('h3', null, w.name)),
      el('div', { class: 'ov-state ' + (c.ready ? 'good' : 'muted') }, c.state),
      el('div', { class: 'ov-figures' }, c.figures.map(([v, label]) =>
        el('div', { class: 'ov-fig' }, el('b', null, String(v)), el('span', { class: 'muted small' }, label)))),
      c.line ? el('div', { class: 'muted small ov-line' }, c.line) : null,
      el('div', { class: 'ov-open' }, open));
  }

  loaders.home = renderHome;
  // Home, when shown, drawn again from a profile reply it has not been drawn from (or from
  // the same one when `changed` in place).
  function refreshHome(changed) {
    if (S.tab === 'home' && (changed || homeDrawnFrom !== S.prof)) renderHome().catch(() => {});
  }
  hooks.loaded.push(() => refreshHome());

  // ---- More job sites, How it works ----

  const SITES = [
    ['Indeed', 'Large global job board; Easy Apply style flow'],
    ['Foundit (Monster)', 'Big in India; similar to Naukri'],
    ['Instahyre', 'Recruiters reach out; strong for senior tech roles'],
    ['Hirist / iimjobs', 'Tech and management roles in India'],
    ['Wellfound', 'Startups; short applications'],
    ['Cutshort', 'Tech roles with AI matching'],
  ];

  function renderMore() {
    fill($('moreSites'), SITES.map(([name, note]) => el('div', { class: 'card ov-site' },
      el('h3', null, name),
      el('p', { class: 'muted' }, note),
      el('div', { class: 'ov-soon small' }, 'Coming later - it will get its own space here'))));
  }

  loaders.more = renderMore;

  // How it works is reachable without a profile; its buttons are not.
  const goOrWelcome = (id) => show(S.profile ? id : 'new');
  $('howStart').addEventListener('click', () => goOrWelcome('connect'));
  $('howAnswers').addEventListener('click', () => goOrWelcome('answers'));
  $('howReports').addEventListener('click', () => goOrWelcome('reports'));

  return { loadReports, renderHome, refreshHome, renderMore, loadQuestions, loadAnswers, loadAI, questionKeyWords };
})();
