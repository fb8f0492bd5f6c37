// Core of the page: the state, the request function, navigation, the run log and the helpers
// every screen uses. This is the only file that defines shared names: its export list at the
// end. Every other file is one block that reads these names and returns its own export list,
// kept under modules.<name> (modules.shell, modules.profile, ...).
//
// Run-view parts a screen may place anywhere (the run view fills every one of them):
//   <pre class="log"></pre>                   a log box (logBox() builds one)
//   <div class="report-line"></div>           a report place (reportLine())
//   <button class="btn stop-btn">             a Stop button (stopButton())
//   <button class="btn pause-btn">            a Pause button (pauseButton())
//   <button class="... start-btn">            a start button: disabled while anything runs
//   <button class="... import-btn">           the import button: disabled while anything runs or Naukri is not connected
// Classes: .imported marks a field filled from Naukri (a teal border in every theme).
// After creating a profile: `await modules.shell.startup(newId)`, then show the screen wanted.
// Hooks a screen may add to:
//   loaders.<screen id> = async () => ...     run whenever that screen is shown
//   hooks.loaded.push(fn)                     after every profile load: fn(S.prof)
//   hooks.flush.push(async fn)                saves pending edits (before a reload, switch, push)
//   hooks.unload.push(fn)                     on page close (send pending edits with keepalive)

const {
  S, loaders, hooks, modules, TOKEN, SCREENS, WORLDS, KIND, ICONS, USER_COLORS, store, esc, csv, el, svgIcon, worldIcon, $, fill, rowBodies, turns, api, pp, baseURL, safeURL, openExternal, busy, toast, withProgress, userColor, userName, userWho, userInitial, userRow, userOf, worldOf, worldHas, currentPortal, show, go, openWorld, flushPending, loadProfile, loadUsers, runLog, resetLog, rewindLog, start, switchUser, logBox, reportLine, stopButton, pauseButton, runControls,
} = (() => {
  const S = {
    profile: null, // the current profile id, null before one exists
    prof: null, // the last reply of GET /api/profile/{name}
    users: [], // the user list (rows of GET /api/profiles)
    browser: true, // whether Chrome or Edge was found
    world: 'home',
    lastTab: {}, // world id -> the screen last shown there
    tab: null, // the screen shown
    logPos: 0, // activity lines received
    act: null, // the last activity reply
    paused: false,
    refused: null, // {profile, reason}: the last refused start
    q: null, // the question shown: {id, kind, choice}
    reset: 0, // bumped by a start and a user switch: poll replies from before are dropped
    closeBadge: { n: 0, title: '' },
  };

  const loaders = {};
  const hooks = { loaded: [], flush: [], unload: [] };
  const modules = {}; // the export lists of the other files, by name

  const TOKEN = new URLSearchParams(location.search).get('t') || '';

  const SCREENS = ['home', 'close', 'needs', 'more', 'how', 'new', 'profile', 'connect', 'test', 'live',
    'liconnect', 'litest', 'lilive', 'company', 'reports', 'questions', 'answers', 'tips'];

  // The sidebar's worlds in their order; `mark` names the step mark of an entry.
  const WORLDS = [
    { id: 'home', name: 'Home', icon: 'house', portal: '', nav: [['home', 'Overview']] },
    {
      id: 'naukri', name: 'Naukri', icon: 'N', portal: 'naukri', color: '#275df5',
      nav: [['connect', 'Connect', 'step1'], ['test', 'Test run', 'step2'], ['live', 'Apply & schedule', 'step3'],
        ['needs', 'Needs you'], ['close', 'Close calls', 'close'], ['reports', 'Reports']],
    },
    {
      id: 'linkedin', name: 'LinkedIn', icon: 'in', portal: 'linkedin', color: '#0a66c2',
      nav: [['liconnect', 'Connect', 'step1'], ['litest', 'Test run', 'step2'], ['lilive', 'Apply & schedule', 'step3'],
        ['needs', 'Needs you'], ['close', 'Close calls', 'close'], ['reports', 'Reports']],
    },
    { id: 'company', name: 'Company sites', icon: 'building', portal: '', nav: [['company', 'Login & waiting jobs']] },
    {
      id: 'you', name: 'You', icon: 'person', portal: '',
      nav: [['profile', 'Your profile', 'tick'], ['answers', 'Answers & AI'], ['questions', 'Questions', 'questions'],
        ['how', 'How it works'], ['tips', 'Get more calls']],
    },
    { id: 'more', name: 'Add more', icon: 'plus', portal: '', nav: [['more', 'More job sites']] },
  ];

  // Screens of one kind in different worlds.
  const KIND = {
    connect: 'connect', liconnect: 'connect', test: 'test', litest: 'test', live: 'live', lilive: 'live',
    needs: 'needs', close: 'close', reports: 'reports',
  };

  // The icons of screens without a step mark.
  const ICONS = {
    home: 'grid', needs: 'hand', close: 'target', reports: 'report', company: 'building', answers: 'pencil',
    questions: 'question', how: 'info', tips: 'star', more: 'plus',
  };

  // Icons drawn by the page itself (no glyph of an installed font): subpaths on a 16 px grid,
  // stroked in the text colour. A zero-length segment with a round cap is a dot.
  const circle = (cx, cy, r) => 'M' + (cx - r) + ' ' + cy + 'a' + r + ' ' + r + ' 0 1 0 ' + 2 * r + ' 0a' + r + ' ' + r + ' 0 1 0 ' + -2 * r + ' 0';
  const ICON_PATHS = {
    house: 'M2 7.5 8 2.5l6 5M3.8 6.3v7.7h8.4V6.3M6.6 14v-3.6h2.8V14',
    grid: 'M2.5 2.5h4.5v4.5h-4.5zM9 2.5h4.5v4.5H9zM2.5 9h4.5v4.5h-4.5zM9 9h4.5v4.5H9z',
    hand: 'M5 8.6V3.9a1 1 0 0 1 2 0V7.4M7 7.2V2.9a1 1 0 0 1 2 0v4.3M9 7.2V3.6a1 1 0 0 1 2 0v4.2M11 8V5.6a1 1 0 0 1 2 0v3.6c0 3-2 5.1-4.6 5.1-1.8 0-3-.8-4-2.2L2.7 9.3a1 1 0 0 1 1.6-1.2L5 9',
    target: circle(8, 8, 6) + circle(8, 8, 3) + 'M8 8h.01',
    report: 'M4 1.5h5.5l3 3v10H4zM9.5 1.5v3h3M6 8h4.5M6 10.5h4.5',
    building: 'M2.5 14.5v-11h7v11M9.5 7h4v7.5M1.5 14.5h13M4.6 6h.01M7 6h.01M4.6 8.5h.01M7 8.5h.01M4.6 11h.01M7 11h.01M11.5 9.5h.01M11.5 12h.01',
    pencil: 'M10.5 2.5l3 3-8 8h-3v-3zM9 4l3 3',
    question: circle(8, 8, 6.2) + 'M6.2 6.3a1.9 1.9 0 1 1 2.6 1.8c-.5.2-.8.6-.8 1.1v.5M8 11.4h.01',
    info: circle(8, 8, 6.2) + 'M8 7.3v4.2M8 4.9h.01',
    star: 'M8 1.8l1.9 3.9 4.3.6-3.1 3 .7 4.3L8 11.6l-3.8 2 .7-4.3-3.1-3 4.3-.6z',
    plus: 'M8 3v10M3 8h10',
    person: circle(8, 5.4, 2.7) + 'M2.8 14c.6-3 2.7-4.5 5.2-4.5s4.6 1.5 5.2 4.5',
    globe: circle(8, 8, 6.2) + 'M1.8 8h12.4M8 1.8c-2.2 2.2-2.2 10.2 0 12.4M8 1.8c2.2 2.2 2.2 10.2 0 12.4',
    check: 'M3 8.5l3.2 3.2L13 4.8',
    stop: circle(8, 8, 6.2) + 'M3.6 3.6l8.8 8.8',
  };
  const SVG_NS = 'http://www.w3.org/2000/svg';
  // An icon by name (ICON_PATHS), hidden from screen readers: the control around it carries the words.
  function svgIcon(name, size) {
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', '0 0 16 16');
    svg.setAttribute('width', String(size || 16));
    svg.setAttribute('height', String(size || 16));
    svg.setAttribute('class', 'svgi');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('focusable', 'false');
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', ICON_PATHS[name] || ICON_PATHS.plus);
    svg.appendChild(path);
    return svg;
  }

  const USER_COLORS = ['#6d4aff', '#2a8cf0', '#0ea5a4', '#16a34a', '#d97706', '#e11d48', '#c026d3', '#7c3aed'];

  // Local storage; a failing storage is ignored.
  const store = {
    get(k) {
      try { return localStorage.getItem(k); } catch (e) { return null; }
    },
    set(k, v) {
      try { localStorage.setItem(k, v); } catch (e) { /* ignored */ }
    },
    remove(k) {
      try { localStorage.removeItem(k); } catch (e) { /* ignored */ }
    },
  };

  // A world's icon: the portal's letters as text, else a drawn icon.
  function worldIcon(w, size) {
    if (!w || !w.icon) return '';
    return w.icon === 'N' || w.icon === 'in' ? w.icon : svgIcon(w.icon, size);
  }

  // ---- text and DOM helpers ----

  // HTML escaping of &, <, >, " and '.
  function esc(text) {
    return String(text == null ? '' : text).replace(/[&<>"']/g, (c) =>
      ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  }

  // Splits on commas, trims, drops empties.
  function csv(text) {
    return String(text == null ? '' : text).split(',').map((s) => s.trim()).filter((s) => s !== '');
  }

  // Builds an element by property. props: `class` (or className), `style` (text or object),
  // `dataset` (object), `attrs` (object of attributes), `on<event>` functions, and any other
  // property (textContent, title, value, type, disabled, hidden, ...). Children: nodes, or text
  // (strings and numbers become text nodes), arrays of them; null, undefined and false are skipped.
  function el(tag, props, ...children) {
    const n = document.createElement(tag);
    if (props) {
      for (const k in props) {
        const v = props[k];
        if (v === undefined) continue;
        if (k === 'class' || k === 'className') n.className = v;
        else if (k === 'style') {
          if (typeof v === 'string') n.style.cssText = v;
          else Object.assign(n.style, v);
        } else if (k === 'dataset') Object.assign(n.dataset, v);
        else if (k === 'attrs') {
          for (const a in v) {
            const av = v[a];
            if (av !== undefined && av !== null && av !== false) n.setAttribute(a, av === true ? '' : String(av));
          }
        } else if (k.startsWith('on') && typeof v === 'function') n.addEventListener(k.slice(2).toLowerCase(), v);
        else if (k.includes('-') || k === 'role' || k === 'for') {
          if (v !== null && v !== false) n.setAttribute(k, v === true ? '' : String(v));
        } else n[k] = v;
      }
    }
    for (const c of children) addChild(n, c);
    return n;
  }
  // Appends a child as el takes them: a node, text (a string or number), or an array of them.
  function addChild(n, c) {
    if (c === null || c === undefined || c === false) return;
    if (Array.isArray(c)) for (const x of c) addChild(n, x);
    else if (c instanceof Node) n.appendChild(c);
    else n.appendChild(document.createTextNode(String(c)));
  }

  function $(id) { return document.getElementById(id); }

  // Empties an element and fills it with the given children (as el's children).
  function fill(node, ...children) {
    node.replaceChildren();
    for (const c of children) addChild(node, c);
    return node;
  }

  // A long list's rows as table bodies of at most ROW_CHUNK rows each, in one fragment. A body
  // out of view skips style and layout (content-visibility in 10-base.css), so thousands of
  // rows stay in the page, reachable by find-in-page and screen readers, and draw in one go.
  const ROW_CHUNK = 25;
  function rowBodies(rows) {
    const frag = document.createDocumentFragment();
    for (let i = 0; i < rows.length || i === 0; i += ROW_CHUNK) {
      const body = document.createElement('tbody');
      for (let k = i; k < Math.min(rows.length, i + ROW_CHUNK); k++) body.appendChild(rows[k]);
      frag.appendChild(body);
    }
    return frag;
  }

  // ---- requests ----

  // Turns for a fetch that may overlap itself: `const turn = turns()`, then each fetch takes
  // `const current = turn()` and uses its reply only while current() holds, that is while no
  // later fetch has taken a turn.
  function turns() {
    let n = 0;
    return () => {
      const mine = ++n;
      return () => mine === n;
    };
  }

  // The replies of the requests the document's head sent at start-up (path -> {res, text}),
  // taken once by api(); those not taken are dropped once the first screen has drawn.
  const early = window.qvEarly instanceof Map ? window.qvEarly : new Map();
  delete window.qvEarly;

  // A reply with its text read (an unreadable body reads as '').
  const readReply = (r) => r.text().then((t) => ({ res: r, text: t }), () => ({ res: r, text: '' }));

  // Sends a request with the page's token and gives the parsed reply (an unreadable reply counts
  // as an empty object). A plain body goes as JSON, a FormData as it is. A status outside 200-299
  // throws an Error with the reply's `error`, else the status text. opts.keepalive lets a
  // request outlive the page (saves on close).
  async function api(method, path, body, opts) {
    const init = { method, headers: { 'X-Token': TOKEN } };
    if (body instanceof FormData) init.body = body;
    else if (body !== undefined && body !== null) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    if (opts && opts.keepalive) init.keepalive = true;
    const sent = method === 'GET' && early.get(path);
    if (sent) early.delete(path);
    const { res, text } = await (sent || fetch(path, init).then(readReply));
    let data = {};
    try {
      data = text ? JSON.parse(text) : {};
    } catch (e) {
      data = {};
    }
    if (data === null || typeof data !== 'object') data = {};
    if (!res.ok) {
      const msg = (!Array.isArray(data) && typeof data.error === 'string' && data.error) || res.statusText || ('HTTP ' + res.status);
      const err = new Error(msg);
      err.status = res.status;
      err.reply = data;
      throw err;
    }
    return data;
  }

  // The path under /api/profile/<current id>/ (pp() is the profile itself).
  function pp(path) {
    const base = '/api/profile/' + encodeURIComponent(S.profile || '');
    path = String(path || '').replace(/^\/+/, '');
    return path ? base + '/' + path : base;
  }

  // The base address for pages the user's own browser opens (report pages).
  function baseURL() {
    return (typeof window.QV_BASE === 'string' && window.QV_BASE) ? window.QV_BASE.replace(/\/+$/, '') : location.origin;
  }

  // An http(s) address parsed with URL, else null: the only kind the page makes into a link.
  function safeURL(text) {
    try {
      const u = new URL(String(text || ''));
      return (u.protocol === 'http:' || u.protocol === 'https:') ? u : null;
    } catch (e) {
      return null;
    }
  }

  // Opens an outside address in the user's own browser through the server.
  async function openExternal(url) {
    const u = safeURL(url);
    if (!u) return;
    try {
      await api('POST', '/api/open', { url: u.href });
    } catch (e) {
      toast(e.message);
    }
  }

  // A button's posting: disabled until fn ends; gives fn's result.
  async function busy(button, fn) {
    if (button) button.disabled = true;
    try {
      return await fn();
    } finally {
      if (button) button.disabled = false;
    }
  }

  // ---- toast and the AI progress bar ----

  let toastTimer = 0;
  // One line in the lower right corner for 4.5 s; a new toast replaces the one shown.
  function toast(text) {
    const t = $('toast');
    t.textContent = String(text == null ? '' : text);
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { t.hidden = true; }, 4500);
  }

  function progressSet(pct, step) {
    const bar = $('aiProgress');
    const p = Math.max(2, Math.min(100, Math.round(Number(pct) || 0)));
    bar.querySelector('.ai-step').textContent = step || 'Working…';
    bar.querySelector('.ai-pct').textContent = p + '%';
    bar.querySelector('.fill').style.width = p + '%';
  }

  // Runs fn (an AI request) with the progress bar: 2 % and firstStep at once, then the profile's
  // AI progress every 700 ms while it runs. The bar goes when fn ends; fn's result or error is
  // passed on.
  async function withProgress(fn, firstStep) {
    const bar = $('aiProgress');
    const path = pp('ai-progress');
    progressSet(2, firstStep);
    bar.hidden = false;
    let over = false;
    let inFlight = false;
    const timer = setInterval(async () => {
      if (over || inFlight) return;
      inFlight = true;
      try {
        const p = await api('GET', path);
        if (!over && p.running) progressSet(p.done, p.step);
      } catch (e) {
        // a failed read is ignored
      } finally {
        inFlight = false;
      }
    }, 700);
    try {
      return await fn();
    } finally {
      over = true;
      clearInterval(timer);
      bar.hidden = true;
      progressSet(2, '');
    }
  }

  // ---- users ----

  // The user's colour, by profile id: h = h*31 + code point, modulo 2^32, unsigned.
  function userColor(id) {
    if (!id) return USER_COLORS[0];
    let h = 0;
    for (const ch of String(id)) h = (Math.imul(h, 31) + ch.codePointAt(0)) >>> 0;
    return USER_COLORS[h % USER_COLORS.length];
  }
  function userName(u) {
    return (u && (u.person || u.label || u.name)) || '';
  }
  function userWho(u) {
    const n = userName(u);
    return u && u.email ? n + ' (' + u.email + ')' : n;
  }
  function userInitial(u) {
    const n = userName(u).trim();
    return n ? Array.from(n)[0].toUpperCase() : '?';
  }
  function userRow(id) {
    return S.users.find((u) => u.name === id) || null;
  }
  // The user row of a profile id, or a row made of the id alone.
  function userOf(id) {
    return userRow(id) || { name: id, label: '', person: '', email: '' };
  }

  // ---- navigation ----

  function worldOf(id) {
    return WORLDS.find((w) => w.id === id) || null;
  }
  function worldHas(worldId, screen) {
    const w = worldOf(worldId);
    return !!w && w.nav.some((e) => e[0] === screen);
  }
  // The portal of the current world ('' outside the portal worlds).
  function currentPortal() {
    const w = worldOf(S.world);
    return w ? w.portal : '';
  }

  // Shows a screen (see the navigation rules) and runs its loader.
  function show(id) {
    if (id === 'linkedin') id = 'liconnect';
    if (!SCREENS.includes(id)) return;
    if (!worldHas(S.world, id)) {
      const w = WORLDS.find((x) => worldHas(x.id, id));
      if (w) {
        S.world = w.id;
        store.set('world', w.id);
      }
    }
    if (loadedHeld && id !== 'home') runLoaded();
    for (const s of document.querySelectorAll('#screens > section.screen')) s.hidden = s.id !== 'tab-' + id;
    S.tab = id;
    runLog.sync();
    if (id !== 'new') {
      S.lastTab[S.world] = id;
      store.set('tab', id);
      store.set('lastTab', JSON.stringify(S.lastTab));
    }
    modules.shell.drawSidebar();
    Promise.resolve().then(() => modules.lists.refreshCloseBadge()).catch(() => {});
    const f = loaders[id];
    const loaded = typeof f === 'function'
      ? Promise.resolve().then(() => f()).catch((e) => toast(e && e.message ? e.message : String(e)))
      : null;
    if (loadedHeld) Promise.resolve(loaded).then(releaseLoadedAfterFrame);
  }

  // The sub-navigation's way to a screen: without a profile only How it works opens.
  function go(id) {
    show(!S.profile && id !== 'how' ? 'new' : id);
  }

  // Opens a world: the screen of the shown one's kind there, else its last screen, else its first.
  function openWorld(id) {
    const w = worldOf(id);
    if (!w) return;
    const kind = KIND[S.tab];
    let target = null;
    if (kind) {
      const same = w.nav.find((e) => KIND[e[0]] === kind);
      if (same) target = same[0];
    }
    if (!target && S.lastTab[id] && worldHas(id, S.lastTab[id])) target = S.lastTab[id];
    if (!target) target = w.nav[0][0];
    S.world = id;
    store.set('world', id);
    go(target);
  }

  // ---- profile ----

  // Saves every pending edit (autosaves) first.
  async function flushPending() {
    for (const f of hooks.flush) {
      try {
        await f();
      } catch (e) {
        toast(e && e.message ? e.message : String(e));
      }
    }
  }

  // The screens' loaded hooks of a profile load held back by loadProfile(…, later): they run
  // after the next screen's first frame, or at once when another screen is shown first.
  let loadedHeld = false;
  function runLoaded() {
    loadedHeld = false;
    early.clear();
    for (const f of hooks.loaded) {
      try {
        f(S.prof);
      } catch (e) {
        console.error(e);
      }
    }
  }
  function releaseLoadedAfterFrame() {
    if (loadedHeld) requestAnimationFrame(() => setTimeout(() => { if (loadedHeld) runLoaded(); }, 0));
  }

  // Loads the current profile into S.prof and tells every screen; `quiet` keeps a failure out of
  // the way (it is only thrown when not quiet). `later`: the screens are told only once the
  // screen shown next has drawn (start-up draws Home before the hidden screens).
  async function loadProfile(quiet, later) {
    if (!S.profile) {
      S.prof = null;
      return null;
    }
    const id = S.profile;
    try {
      const p = await api('GET', pp());
      if (id !== S.profile) return S.prof;
      S.prof = p;
    } catch (e) {
      if (!quiet) throw e;
      return S.prof;
    }
    modules.shell.drawUserCard();
    modules.shell.drawSidebar();
    if (later) loadedHeld = true;
    else runLoaded();
    return S.prof;
  }

  // Reloads the user list (GET /api/profiles).
  async function loadUsers() {
    const r = await api('GET', '/api/profiles');
    if (Array.isArray(r.users)) S.users = r.users.filter((u) => u && typeof u.name === 'string');
    else if (Array.isArray(r.profiles)) S.users = r.profiles.filter((n) => typeof n === 'string').map((n) => ({ name: n }));
    else S.users = [];
    S.browser = !!r.browser;
    return r;
  }

  // ---- runs ----

  // A start succeeded (or a re-apply began): the log starts again from its first line.
  function resetLog() {
    S.refused = null;
    S.logPos = 0;
    S.reset++;
    runLog.clear();
  }
  // Only the log position goes back to 0 (the boxes keep their lines).
  function rewindLog() {
    S.logPos = 0;
    S.reset++;
  }

  // Starts a background task of the current profile (POST to its path under the profile). Gives
  // the reply, or null when the start was refused: the refusal is toasted and stays in the report
  // line until a start succeeds or the user changes.
  async function start(task, body) {
    const prof = S.profile;
    if (!prof) return null;
    await flushPending();
    try {
      const r = await api('POST', pp(task), body || {});
      if (prof === S.profile) resetLog();
      modules.shell.drawRunView();
      return r;
    } catch (e) {
      if (prof === S.profile) S.refused = { profile: prof, reason: e.message };
      toast(e.message);
      modules.shell.drawRunView();
      return null;
    }
  }

  // Switches the whole page to another user; '' or null is "+ Add user".
  async function switchUser(id) {
    if (id && id === S.profile) return;
    await flushPending();
    if (!id) {
      S.profile = null;
      S.prof = null;
      resetRunView();
      modules.shell.drawUserCard();
      show('new');
      return;
    }
    store.set('profile', id);
    S.profile = id;
    S.prof = null;
    resetRunView();
    try {
      await loadUsers();
    } catch (e) {
      toast(e.message);
    }
    modules.shell.drawUserCard();
    try {
      await loadProfile(false);
    } catch (e) {
      toast(e.message);
    }
    if (id !== S.profile) return;
    show(S.prof && S.prof.connected ? 'home' : 'connect');
    modules.shell.startPolling();
    toast('Now using ' + userWho(userOf(id)) + '. Everything on screen is theirs only.');
  }

  // The run view of a new user: no lines, no report line, no refusal; the new user's whole log
  // is fetched again when the last activity is theirs, else none of another user's lines come.
  function resetRunView() {
    runLog.clear();
    for (const r of document.querySelectorAll('.report-line')) r.replaceChildren();
    S.refused = null;
    S.reset++;
    const a = S.act;
    S.logPos = a && a.profile && a.profile === S.profile ? 0 : (a ? Number(a.total) || 0 : 0);
    modules.shell.drawRunView();
  }

  // ---- the run log ----

  // The run's log, held once: its lines live here and are shown only in the log boxes in view
  // (outside every screen, or on the screen shown); a box out of view is emptied. Each append
  // is one block of its own, and blocks out of view skip layout (content-visibility), so a long
  // log stays cheap to grow. At most LOG_MAX lines are kept, the oldest dropped first.
  const LOG_MAX = 50000;
  const LOG_BLOCK = 500; // lines per block when a whole log is drawn
  const runLog = {
    lines: [],
    epoch: 0, // moves whenever the kept lines change other than by an append
    inView(box) {
      const screen = box.closest('section.screen');
      return !screen || !screen.hidden;
    },
    block(lines) {
      return el('div', { class: 'log-block' }, lines.join('\n') + '\n');
    },
    // Draws the whole log into a box.
    draw(box) {
      const frag = document.createDocumentFragment();
      for (let i = 0; i < this.lines.length; i += LOG_BLOCK) frag.appendChild(this.block(this.lines.slice(i, i + LOG_BLOCK)));
      box.replaceChildren(frag);
      box.qvEpoch = this.epoch;
      this.follow(box);
    },
    // Scrolls a box that took lines to its end in the next frame, once for all the appends
    // before it: reading its height at once would lay the page out on every append.
    following: new Set(),
    follow(box) {
      if (!this.following.size) {
        requestAnimationFrame(() => {
          for (const b of this.following) b.scrollTop = b.scrollHeight;
          this.following.clear();
        });
      }
      this.following.add(box);
    },
    // Brings every box up to date with what is in view.
    sync() {
      for (const box of document.querySelectorAll('.log')) {
        if (!this.inView(box)) {
          if (box.qvEpoch !== undefined) {
            box.replaceChildren();
            box.qvEpoch = undefined;
          }
        } else if (box.qvEpoch !== this.epoch) this.draw(box);
      }
    },
    append(lines) {
      if (!lines.length) return;
      for (const l of lines) this.lines.push(String(l));
      if (this.lines.length > LOG_MAX) {
        // Drop in steps of a tenth, so the redraw this needs is rare.
        this.lines.splice(0, this.lines.length - Math.floor(LOG_MAX * 0.9));
        this.epoch++;
        this.sync();
        return;
      }
      for (const box of document.querySelectorAll('.log')) {
        if (!this.inView(box)) continue;
        if (box.qvEpoch !== this.epoch) this.draw(box);
        else {
          box.appendChild(this.block(lines));
          this.follow(box);
        }
      }
    },
    clear() {
      this.lines = [];
      this.epoch++;
      for (const box of document.querySelectorAll('.log')) {
        box.replaceChildren();
        box.qvEpoch = this.inView(box) ? this.epoch : undefined;
      }
    },
    text() {
      return this.lines.length ? this.lines.join('\n') + '\n' : '';
    },
  };

  // ---- run-view parts for screens ----

  function logBox(props) {
    return el('pre', Object.assign({ class: 'log' }, props || {}));
  }
  function reportLine() {
    return el('div', { class: 'report-line' });
  }
  function stopButton() {
    const b = el('button', { class: 'btn stop-btn', type: 'button', disabled: true, title: 'Nothing is running.' }, 'Stop');
    return b;
  }
  function pauseButton() {
    return el('button', { class: 'btn pause-btn', type: 'button', disabled: true },
      el('span', { class: 'ico pause', 'aria-hidden': 'true' }), 'Pause');
  }
  // Pause and Stop side by side, as the run cards have them.
  function runControls() {
    return el('div', { class: 'run-controls' }, pauseButton(), stopButton());
  }

  // Screens of one kind come from one template: <section data-tpl="NAME" data-KEY="..."> takes
  // <template id="tpl-NAME">, with every {KEY} in it replaced by the section's data-KEY
  // (escaped), its [data-slot] by the section's own children and [data-run-controls] by
  // runControls(). Runs once, before any file looks its screens' elements up.
  function stampScreens() {
    for (const section of document.querySelectorAll('section.screen[data-tpl]')) {
      const tpl = document.getElementById('tpl-' + section.dataset.tpl);
      if (!tpl) throw new Error('no template ' + section.dataset.tpl);
      const own = document.createDocumentFragment();
      own.append(...section.childNodes);
      section.innerHTML = tpl.innerHTML.replace(/\{(\w+)\}/g, (m, k) => (k in section.dataset ? esc(section.dataset[k]) : m));
      const slot = section.querySelector('[data-slot]');
      if (slot) slot.replaceWith(own);
    }
    for (const n of document.querySelectorAll('[data-run-controls]')) n.replaceWith(runControls());
  }
  stampScreens();

  return {
    S, loaders, hooks, modules, TOKEN, SCREENS, WORLDS, KIND, ICONS, USER_COLORS, store, esc, csv, el, svgIcon, worldIcon, $, fill, rowBodies, turns, api, pp, baseURL, safeURL, openExternal, busy, toast, withProgress, userColor, userName, userWho, userInitial, userRow, userOf, worldOf, worldHas, currentPortal, show, go, openWorld, flushPending, loadProfile, loadUsers, runLog, resetLog, rewindLog, start, switchUser, logBox, reportLine, stopButton, pauseButton, runControls,
  };
})();
