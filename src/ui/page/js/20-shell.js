// The shell: sidebar, user card and menu, start-up, the run view (activity poll, log, report
// line, Stop, Pause, another user's run), the question popup with its alarm.

modules.shell = (() => {
  // ---- sidebar ----

  function markFor(screen, mark, worldId) {
    const p = S.prof || {};
    const li = (p.profile || {}).linkedin || {};
    if (mark === 'step1' || mark === 'step2' || mark === 'step3') {
      const n = mark.slice(4);
      let done = false;
      if (mark === 'step1') done = worldId === 'linkedin' ? !!p.linkedin_connected : !!p.connected;
      if (mark === 'step3') done = worldId === 'linkedin' ? !!(p.linkedin_connected && li.enabled && p.scheduled) : !!p.scheduled;
      return el('span', { class: 'mark' + (done ? ' done' : ''), title: done ? 'done' : 'step ' + n }, done ? svgIcon('check', 12) : n);
    }
    if (mark === 'tick') {
      const done = !!S.prof && !(Array.isArray(p.blockers) && p.blockers.length);
      return el('span', { class: 'mark' + (done ? ' done' : '') }, svgIcon('check', 12));
    }
    if (mark === 'questions') return el('span', { class: 'mark icon' }, svgIcon('question'));
    return el('span', { class: 'mark icon' }, svgIcon(ICONS[screen] || 'plus'));
  }

  function needsManual() {
    const ps = S.prof && S.prof.portal_stats;
    if (!ps || typeof ps !== 'object') return 0;
    let sum = 0;
    for (const k of ['naukri', 'linkedin']) {
      const v = ps[k] && ps[k].needs_manual;
      if (typeof v === 'number' && isFinite(v)) sum += v;
    }
    return sum;
  }

  // Draws the world buttons and the current world's sub-navigation with marks and badges.
  function drawSidebar() {
    const p = S.prof || {};
    const unanswered = typeof p.unanswered === 'number' ? p.unanswered : 0;
    const worlds = $('worlds');
    worlds.replaceChildren();
    for (const w of WORLDS) {
      const b = el('button', {
        class: 'world' + (w.id === S.world ? ' on' : ''), type: 'button', title: w.name,
        dataset: { world: w.id }, onclick: () => openWorld(w.id),
      }, el('span', { class: 'wi' }, worldIcon(w, 18)), el('span', { class: 'wl' }, w.name));
      if (w.color) b.style.setProperty('--wc', w.color);
      if ((w.id === 'naukri' && p.connected) || (w.id === 'linkedin' && p.linkedin_connected)) {
        b.appendChild(el('span', { class: 'dot', title: 'connected' }));
      }
      if (w.id === 'home') {
        const n = needsManual();
        if (n > 0) b.appendChild(el('span', { class: 'badge', title: 'Needs you' }, n));
      }
      if (w.id === 'you' && unanswered > 0) b.appendChild(el('span', { class: 'badge', title: 'Questions' }, unanswered));
      worlds.appendChild(b);
    }
    const w = worldOf(S.world) || WORLDS[0];
    $('worldName').textContent = w.name;
    const items = $('subnavItems');
    items.replaceChildren();
    for (const [screen, label, mark] of w.nav) {
      const b = el('button', {
        class: 'navitem' + (screen === S.tab ? ' on' : ''), type: 'button', dataset: { screen },
        onclick: () => go(screen),
      }, markFor(screen, mark, w.id), el('span', { class: 'nl' }, label));
      if (mark === 'questions' && unanswered > 0) b.appendChild(el('span', { class: 'badge' }, unanswered));
      if (mark === 'close' && S.closeBadge.n > 0) {
        b.appendChild(el('span', { class: 'badge close-badge', title: S.closeBadge.title || '' }, S.closeBadge.n));
      }
      items.appendChild(b);
    }
  }

  // The new-close-calls badge: n (hidden at 0) with its tooltip.
  function setCloseBadge(n, title) {
    S.closeBadge = { n: Number(n) || 0, title: title || '' };
    drawSidebar();
  }

  // ---- user card and menu ----

  function statusOf(u) {
    if (u.running) return ['● running now', '● running'];
    if (!u.connected) return ['not connected', 'not connected'];
    const probs = Number(u.problems) || 0;
    if (probs > 0) return [probs + (probs === 1 ? ' thing to fix' : ' things to fix'), probs + ' to fix'];
    const n = Number(u.applied_today) || 0;
    return n > 0 ? ['✓ ' + n + ' applied today', '✓ ' + n + ' today'] : ['✓ none applied today', 'none today'];
  }

  function avatarOf(u, small) {
    return el('span', { class: 'avatar' + (small ? ' small' : ''), style: { background: userColor(u.name) } }, userInitial(u));
  }

  function drawUserCard() {
    const card = $('userCard');
    const av = $('userAvatar');
    const u = S.profile ? userOf(S.profile) : null;
    if (!u) {
      av.textContent = '+';
      av.style.background = USER_COLORS[0];
      $('userName').textContent = 'No user yet';
      $('userMail').textContent = 'Create your profile';
      $('userStatus').textContent = '';
    } else {
      av.textContent = userInitial(u);
      av.style.background = userColor(u.name);
      $('userName').textContent = userName(u);
      $('userMail').textContent = u.email || 'no email yet';
      $('userStatus').textContent = statusOf(u)[0];
    }
    card.title = S.users.length > 1 ? 'Switch user - the whole app switches with you' : 'Your profile';
    const stripe = $('userStripe');
    stripe.hidden = S.users.length < 2;
    stripe.style.background = userColor(S.profile);
    if (!$('userMenu').hidden) drawMenu();
  }

  function drawMenu() {
    const menu = $('userMenu');
    menu.replaceChildren();
    for (const u of S.users) {
      const [long, short] = statusOf(u);
      menu.appendChild(el('button', {
        class: 'um-item' + (u.name === S.profile ? ' current' : ''), type: 'button', role: 'menuitem',
        dataset: { user: u.name }, attrs: { 'aria-current': u.name === S.profile ? 'true' : null },
        onclick: (ev) => { ev.stopPropagation(); closeMenu(); switchUser(u.name); },
      }, avatarOf(u, true), el('span', { class: 'um-text' },
        el('span', { class: 'um-name' }, userName(u)),
        el('span', { class: 'um-status', title: long }, short),
        u.email ? el('span', { class: 'um-mail' }, u.email) : null),
      u.name === S.profile ? svgIcon('check', 14) : null));
    }
    menu.appendChild(el('hr', { class: 'um-sep' }));
    menu.appendChild(el('button', {
      class: 'um-item', type: 'button', role: 'menuitem', dataset: { user: '' },
      onclick: (ev) => { ev.stopPropagation(); closeMenu(); switchUser(null); },
    }, '+ Add user'));
  }

  function closeMenu() {
    $('userMenu').hidden = true;
    $('userCard').setAttribute('aria-expanded', 'false');
  }

  function toggleMenu() {
    const menu = $('userMenu');
    if (!menu.hidden) return closeMenu();
    drawMenu();
    const card = $('userCard');
    menu.style.top = (card.offsetTop + card.offsetHeight + 6) + 'px';
    menu.hidden = false;
    $('userCard').setAttribute('aria-expanded', 'true');
  }

  // ---- start-up ----

  let pollTimer = 0;

  function failCard(err) {
    $('screens').hidden = true;
    const old = $('failCard');
    if (old) old.remove();
    const card = el('div', { id: 'failCard', class: 'card failcard' },
      el('h2', null, 'The app could not start'),
      el('p', { class: 'bad' }, err && err.message ? err.message : String(err)),
      el('p', { class: 'muted' }, 'Please close the app and open it again.'),
      el('button', {
        class: 'btn primary', type: 'button',
        onclick: () => { card.remove(); $('screens').hidden = false; startup(); },
      }, 'Try again'));
    $('content').appendChild(card);
  }

  // Runs when the page loads and again after a profile was created (startup(newId) stores the
  // new id first).
  async function startup(id) {
    if (typeof id === 'string' && id) store.set('profile', id);
    // The stored profile and Home's replies were asked for beside the user list by the
    // document's head (one round trip before the first screen instead of three).
    try {
      const r = await loadUsers();
      if (!r.browser) toast('Chrome or Edge not found. Install Google Chrome.');
      const stored = store.get('profile');
      S.profile = stored && userRow(stored) ? stored : (S.users.length ? S.users[0].name : null);
      try {
        S.lastTab = JSON.parse(store.get('lastTab') || '{}') || {};
        if (typeof S.lastTab !== 'object' || Array.isArray(S.lastTab)) S.lastTab = {};
      } catch (e) {
        S.lastTab = {};
      }
      const world = store.get('world');
      if (worldOf(world)) S.world = world;
      drawUserCard();
      if (!S.profile) {
        show('new');
        return;
      }
      store.set('profile', S.profile);
      // The hidden screens are drawn after Home's first frame when Home comes first.
      await loadProfile(false, true);
      drawUserCard();
      let tab = store.get('tab');
      if (!S.prof.connected) tab = 'connect';
      if (!store.get('seenHow')) {
        tab = 'how';
        store.set('seenHow', '1');
      }
      if (!tab || tab === 'new' || !SCREENS.includes(tab === 'linkedin' ? 'liconnect' : tab)) tab = 'home';
      show(tab);
      startPolling();
    } catch (e) {
      failCard(e);
    }
  }

  // ---- run view ----

  function startPolling() {
    if (pollTimer) return;
    pollTimer = setInterval(pollActivity, 1200);
    pollActivity();
  }

  let pollBusy = false;
  let wasRunning = null; // {own, kind, profile} of the activity at the previous tick while it ran

  function isOwn(a) {
    return !!a && (!a.profile || a.profile === S.profile);
  }

  // One tick of the run view. One request at a time; a reply from before a start or a user
  // switch (the reset counter moved) is dropped.
  async function pollActivity() {
    if (pollBusy || !S.profile) return;
    pollBusy = true;
    const mark = S.reset;
    let a;
    try {
      a = await api('GET', '/api/activity?since=' + encodeURIComponent(S.logPos));
    } catch (e) {
      return;
    } finally {
      pollBusy = false;
    }
    if (mark !== S.reset || !a || typeof a !== 'object') return;
    const own = isOwn(a);
    S.act = a;
    const lines = Array.isArray(a.lines) ? a.lines : [];
    if (lines.length) {
      S.logPos = Number(a.total) || S.logPos;
      if (own) {
        runLog.append(lines);
      }
    }
    if (own) S.paused = !!a.paused;
    showQuestion(own && a.question && typeof a.question === 'object' ? a.question : null);
    drawRunView();
    const was = wasRunning;
    wasRunning = a.running ? { kind: a.kind, profile: a.profile } : null;
    if (was && !a.running) ended(was, a);
  }

  async function ended(was, a) {
    const own = !was.profile || was.profile === S.profile;
    try {
      await loadUsers();
    } catch (e) { /* the card stays as it was */ }
    drawUserCard();
    if (!own) {
      toast(userWho(userOf(was.profile)) + '’s run finished.');
      return;
    }
    await flushPending();
    try {
      await loadProfile(false);
    } catch (e) { /* the screens keep the profile they have */ }
    if (S.tab) {
      const f = loaders[S.tab];
      if (typeof f === 'function') Promise.resolve().then(() => f()).catch(() => {});
    }
    const ok = !a.error;
    // How the task ended, as the server tells it (`end`); the texts are only shown.
    if (a.end === 'stopped') {
      toast('Stopped.');
    } else if ((a.kind === 'login' || a.kind === 'import') && ok) {
      show('profile');
      // The imported fields' mark keeps a teal of its own (.imported), so the text holds in either theme.
      toast('Done. Check Your profile: anything filled from Naukri has a teal border.');
    } else if (a.kind === 'push' && ok) {
      toast('Saved to Naukri.');
    } else if (a.error) {
      toast('Finished with an error: ' + a.error);
    } else {
      toast('Finished');
    }
  }

  // Draws everything of the run view from the last activity.
  function drawRunView() {
    const a = S.act || {};
    const running = !!a.running;
    const own = isOwn(a);
    const other = running && !own;
    const ou = other ? userOf(a.profile) : null;
    const who = ou ? userWho(ou) : '';
    const name = ou ? userName(ou) : '';

    // Another user's run.
    const note = $('otherRun');
    if (other) {
      const q = a.question && typeof a.question === 'object';
      const text = q ? who + '’s run is waiting for an answer.'
        : who + '’s run is going' + (a.status ? ' — ' + a.status : '') + '.';
      fill(note, el('span', { class: 'ortext', title: text }, text),
        el('button', {
          class: 'btn small' + (q ? ' primary' : ''), type: 'button', onclick: () => switchUser(a.profile),
        }, 'Switch to ' + name));
      note.hidden = false;
    } else {
      note.hidden = true;
      note.replaceChildren();
    }

    for (const b of document.querySelectorAll('.start-btn')) {
      b.disabled = running;
      if (other) b.title = who + ' is running. One run at a time on this PC.';
      else if (b.title.endsWith(' is running. One run at a time on this PC.')) b.title = '';
    }
    // Importing needs Naukri connected as well.
    for (const b of document.querySelectorAll('.import-btn')) b.disabled = running || !(S.prof && S.prof.connected);

    // Stop
    const ownRun = running && own;
    for (const b of document.querySelectorAll('.stop-btn')) {
      b.dataset.profile = S.profile || '';
      b.disabled = !ownRun;
      b.classList.toggle('warning', ownRun && !!a.stuck);
      b.textContent = ownRun && a.stuck ? 'Force stop' : ownRun && a.stopping ? 'Stopping…' : 'Stop';
      b.dataset.force = ownRun && a.stuck ? '1' : '';
      if (other) b.title = 'This run belongs to ' + who + '. Switch to ' + name + ' to stop it.';
      else if (!running) b.title = 'Nothing is running.';
      else if (a.stuck) b.title = 'This run has not ended. Force stop closes the browser window and ends it, without closing the app.';
      else if (a.stopping) b.title = 'Stopping. A run never stops in the middle of an application, so this can take a few seconds.';
      else b.title = 'Ends the run at its next safe point - never in the middle of an application.';
    }

    // Pause
    for (const b of document.querySelectorAll('.pause-btn')) {
      b.dataset.profile = S.profile || '';
      b.disabled = !(a.can_pause && own && running);
      fill(b, el('span', { class: 'ico ' + (S.paused ? 'play' : 'pause'), 'aria-hidden': 'true' }), S.paused ? 'Resume' : 'Pause');
      b.title = other ? 'This run belongs to ' + who + '. Switch to ' + name + ' to pause it.' : '';
    }

    const line = reportLineParts(a, running, own);
    for (const r of document.querySelectorAll('.report-line')) fill(r, line());
  }

  // A maker of the report line's nodes (called once per report place).
  function reportLineParts(a, running, own) {
    const ref = S.refused && S.refused.profile === S.profile ? S.refused.reason : '';
    const waiting = a.question && typeof a.question === 'object';
    return () => {
      const parts = [];
      if (ref && !running) {
        parts.push(el('span', { class: 'refusal' }, svgIcon('stop', 14), 'Didn\'t start: ', ref));
        if (/complete|profile/i.test(ref)) {
          parts.push(el('a', { href: '#', class: 'open-profile', onclick: (ev) => { ev.preventDefault(); go('profile'); } }, 'Open your profile'));
        }
      }
      if (own && a.status) {
        if (running) parts.push(el('span', { class: 'pulse' }));
        parts.push(el('span', { class: 'status' }, waiting ? 'Waiting for your answer · ' + a.status : a.status));
      }
      if (own && a.report) {
        parts.push(el('span', null, 'Report ready: '), el('a', {
          href: '#', class: 'report-link', onclick: (ev) => { ev.preventDefault(); openReport(a.report); },
        }, a.report));
      } else if (own && running && !a.status) {
        parts.push(el('span', { class: 'pulse' }), el('span', null, 'Running… (you can keep using the app)'));
      }
      return parts;
    };
  }

  // Opens Reports on one report file (the reports screen reads S.openReport).
  function openReport(file) {
    S.openReport = file;
    show('reports');
  }

  async function stopPressed(b) {
    const force = b.dataset.force === '1';
    if (force && !confirm('Force stop closes this profile’s browser window and gives up on this run.\n\n' +
      'Use it only when Stop has not worked. Applications already sent are kept, and what the app was doing is saved to the debug folder.')) return;
    b.disabled = true;
    try {
      await api('POST', '/api/stop', { force, profile: b.dataset.profile || S.profile || '' });
      toast(force ? 'Force stopping…' : 'Stopping at the next safe point (never in the middle of an application)…');
    } catch (e) {
      toast(e.message);
    }
    drawRunView();
  }

  async function pausePressed(b) {
    const on = !S.paused;
    b.disabled = true;
    try {
      await api('POST', '/api/pause', { on, profile: b.dataset.profile || S.profile || '' });
      S.paused = on;
      toast(on ? 'Pausing at the next safe point…' : 'Resumed');
    } catch (e) {
      toast(e.message);
    }
    drawRunView();
  }

  // ---- question popup ----

  const Q_KINDS = {
    action: ['Your help is needed in the browser window - the application is paused', 'Done - continue',
      'Switch to the Naukri browser window, do what is asked there, then come back and click "Done - continue".'],
    confirm: ['Final check - nothing is sent until you click Submit application', 'Submit application',
      'Look at the page in the browser window. Submit application sends it; Skip this job leaves it under "Needs you".'],
  };
  const Q_ASK = 'Naukri is asking - the application is paused until you answer';

  function showQuestion(q) {
    if (!q) {
      if (S.q) closeQuestion();
      return;
    }
    if (S.q && S.q.id === q.id) return;
    openQuestion(q);
  }

  function closeQuestion() {
    S.q = null;
    $('qPopup').hidden = true;
    $('qInput').replaceChildren();
    alarm.stop();
  }

  function openQuestion(q) {
    const kind = String(q.kind || '');
    const options = Array.isArray(q.options) ? q.options.filter((o) => typeof o === 'string') : [];
    const sugg = typeof q.suggestion === 'string' ? q.suggestion : '';
    const from = q.suggest_from || 'a suggestion';
    S.q = { id: q.id, kind, choice: null, field: null };
    $('qJob').textContent = [q.job_title, q.company].filter((x) => x).join(' · ');
    const text = $('qText');
    text.textContent = q.text || '';
    text.classList.toggle('big', kind === 'confirm');
    const input = $('qInput');
    input.replaceChildren();
    let head = Q_ASK, submit = 'Submit answer', hint = '';
    let focus = null;
    if (Q_KINDS[kind]) {
      [head, submit, hint] = Q_KINDS[kind];
      focus = $('qSubmit');
    } else if (options.length) {
      const chosen = options.includes(sugg) ? sugg : null;
      S.q.choice = chosen;
      const box = el('div', { class: 'qopts', role: 'radiogroup' });
      for (const o of options) {
        const b = el('button', {
          class: 'btn qopt' + (o === chosen ? ' on' : ''), type: 'button', role: 'radio',
          attrs: { 'aria-checked': o === chosen ? 'true' : 'false' },
          onclick: () => {
            S.q.choice = o;
            for (const x of box.children) {
              x.classList.toggle('on', x === b);
              x.setAttribute('aria-checked', x === b ? 'true' : 'false');
            }
          },
        }, o);
        box.appendChild(b);
      }
      input.appendChild(box);
      focus = box.querySelector('.qopt.on') || box.firstChild;
      hint = (chosen !== null ? 'Pre-selected from ' + from + ' - check it. ' : '') +
        'Pick one. The app remembers it and answers this question by itself next time.';
    } else if (kind === 'years') {
      const f = el('input', { type: 'number', min: '0', max: '50', step: '0.5', placeholder: 'Years, e.g. 3', value: sugg });
      input.appendChild(f);
      S.q.field = f;
      focus = f;
      const skills = Array.isArray(q.skills) ? q.skills.filter((s) => typeof s === 'string' && s) : [];
      hint = skills.length
        ? 'Saved as your years of ' + skills.join(', ') + ' for all future questions (you can change it in Your profile). Enter 0 only if you truly have none.'
        : textHint(sugg, from);
    } else {
      const words = String(q.text || '').trim().split(/\s+/).filter((w) => w).length;
      const long = words > 12 || sugg.length > 60;
      const f = long
        ? el('textarea', { rows: 5, maxLength: 400, placeholder: 'Your answer', value: sugg })
        : el('input', { type: 'text', placeholder: 'Your answer', value: sugg });
      input.appendChild(f);
      S.q.field = f;
      focus = f;
      hint = textHint(sugg, from);
    }
    $('qHead').textContent = head;
    $('qSubmit').textContent = submit;
    $('qHint').textContent = hint;
    $('qSubmit').disabled = false;
    $('qSkip').disabled = false;
    $('qPopup').hidden = false;
    alarm.start();
    setTimeout(() => { if (focus && S.q && S.q.id === q.id) focus.focus(); }, 50);
  }

  function textHint(sugg, from) {
    return (sugg ? 'Filled in from ' + from + ' - check or change it. ' : '') +
      'The app remembers this answer and uses it next time the same question is asked.';
  }

  async function sendAnswer(skip) {
    const q = S.q;
    if (!q) return;
    let answer = '';
    if (!skip) {
      if (q.kind === 'action' || q.kind === 'confirm') answer = 'done';
      else if (q.field) answer = q.field.value.trim();
      else answer = q.choice || '';
      if (!answer) {
        toast('Type or pick an answer first, or click Skip this job.');
        return;
      }
    } else if (!confirm('Skip this job? It will be listed under "Needs you" so you can apply by hand.')) {
      return;
    }
    $('qSubmit').disabled = true;
    $('qSkip').disabled = true;
    try {
      await api('POST', '/api/question', { id: q.id, answer, skip: !!skip });
    } catch (e) {
      if (S.q === q) {
        $('qSubmit').disabled = false;
        $('qSkip').disabled = false;
      }
      toast(e.message);
      return;
    }
    if (S.q === q) {
      // Kept as shown until the poll no longer carries it, so the same id never opens again.
      $('qPopup').hidden = true;
      $('qInput').replaceChildren();
      alarm.stop();
    }
    toast(skip ? 'Skipped. The run continues.' : 'Answer sent. The run continues.');
    if (!skip) {
      await flushPending();
      loadProfile(true);
    }
  }

  // ---- alarm ----

  const alarm = {
    ctx: null,
    timer: 0,
    unlock() {
      try {
        if (!this.ctx) {
          const C = window.AudioContext || window.webkitAudioContext;
          if (C) this.ctx = new C();
        }
        if (this.ctx && this.ctx.state === 'suspended') this.ctx.resume();
      } catch (e) { /* no audio */ }
    },
    // One burst: six square-wave tones of 0.3 s, 990 and 660 Hz in turn.
    burst() {
      this.bursts = (this.bursts || 0) + 1;
      const c = this.ctx;
      if (!c || c.state !== 'running') return;
      const t0 = c.currentTime + 0.02;
      [0, 0.35, 0.7, 1.2, 1.55, 1.9].forEach((at, i) => {
        const o = c.createOscillator();
        const g = c.createGain();
        o.type = 'square';
        o.frequency.value = i % 2 === 0 ? 990 : 660;
        const s = t0 + at;
        g.gain.setValueAtTime(0.0001, s);
        g.gain.exponentialRampToValueAtTime(0.5, s + 0.02);
        g.gain.exponentialRampToValueAtTime(0.0001, s + 0.28);
        o.connect(g).connect(c.destination);
        o.start(s);
        o.stop(s + 0.3);
      });
    },
    start() {
      this.stop();
      this.burst();
      this.timer = setInterval(() => this.burst(), 20000);
    },
    stop() {
      clearInterval(this.timer);
      this.timer = 0;
    },
  };

  // ---- wiring ----

  function wireShell() {
    $('userCard').addEventListener('click', () => toggleMenu());
    document.addEventListener('click', (ev) => {
      alarm.unlock();
      const menu = $('userMenu');
      if (!menu.hidden && !menu.contains(ev.target) && !$('userCard').contains(ev.target)) closeMenu();
      const stop = ev.target.closest && ev.target.closest('.stop-btn');
      if (stop && !stop.disabled) stopPressed(stop);
      const pause = ev.target.closest && ev.target.closest('.pause-btn');
      if (pause && !pause.disabled) pausePressed(pause);
    }, true);
    document.addEventListener('keydown', (ev) => {
      if (ev.key === 'Escape' && !$('userMenu').hidden) closeMenu();
    });
    // A file picker shows the chosen file's name beside its button.
    document.addEventListener('change', (ev) => {
      const input = ev.target;
      if (!(input instanceof HTMLInputElement) || input.type !== 'file') return;
      const name = input.closest('.filepick') && input.closest('.filepick').querySelector('.filename');
      if (!name) return;
      const file = input.files && input.files[0];
      name.textContent = file ? file.name : 'No file chosen';
      name.classList.toggle('chosen', !!file);
    });
    $('qSubmit').addEventListener('click', () => sendAnswer(false));
    $('qSkip').addEventListener('click', () => sendAnswer(true));
    $('qInput').addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter') return;
      if (ev.target.tagName === 'TEXTAREA' && !ev.ctrlKey) return;
      ev.preventDefault();
      sendAnswer(false);
    });
    window.addEventListener('message', (ev) => {
      if (ev.origin !== location.origin) return;
      const d = ev.data;
      if (!d || typeof d !== 'object' || d.qv !== 'show' || typeof d.tab !== 'string') return;
      if (!SCREENS.includes(d.tab) && d.tab !== 'linkedin') return;
      show(d.tab);
      toast('Re-applying. Watch the status here.');
    });
    window.addEventListener('pagehide', () => {
      for (const f of hooks.unload) {
        try { f(); } catch (e) { /* the page goes anyway */ }
      }
    });
  }

  return { drawSidebar, setCloseBadge, drawUserCard, startup, startPolling, drawRunView, openReport, alarm, wireShell };
})();
