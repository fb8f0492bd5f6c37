// The page benchmark, in Debian's chromium against the page tests' server on loopback:
//   - the first screen after navigation: from the navigation's start until Home's cards are drawn,
//     the frame after that, and the first paint on screen, in a new tab (a new renderer) and in a
//     tab that showed the page before; beside each, the bare baseline: the same document without
//     its scripts, from a plain server on loopback, timed to the frame after it is read and to its
//     first paint, taken in turns with the page in the same run;
//   - the draw time of each list at 2,000 rows: from its reply's text until the rows are in the
//     page and laid out, and until the frame after. The job store hands out at most a few hundred
//     rows, so the reply is the server's own rows repeated to 2,000, served in its place;
//   - a 200-line append into a 20,000-line log, on the screen that shows it;
//   - the two long lists (saved answers, close calls) and the log append again, each in a fresh
//     browser context, beside the same rows put into the bare document in one step (one string of
//     escaped text through innerHTML) and the same lines appended to a bare log box as one text.
// Prints medians and 95th percentiles beside the goals; exits 1 when a measure could not be taken.
import http from 'node:http';
import { startEnv } from '../../tests/page/lib/harness.mjs';
import { addJobs, sql, stamp, browserFolderUsed } from '../../tests/page/lib/store.mjs';

const ROWS = 2000;
const RUNS = 9;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];

// Recorded in the page from its first script on: when each reply's text was read, when Home
// first shows its cards and the frame after, the frame after the document was read, the first
// paint (its time on screen, drawing included) and whether Home's cards were in that first frame.
// A "frame after" is timed by a task queued from the frame's animation callback.
function instrument() {
  if (location.protocol !== 'http:') return; // the new tab's about:blank, before the navigation
  const frameAfter = (mark) => requestAnimationFrame(() => setTimeout(() => console.debug(mark + ' ' + performance.now()), 0));
  document.addEventListener('DOMContentLoaded', () => frameAfter('document-shown'));
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (e.name === 'first-paint') console.debug('first-paint ' + e.startTime);
  }).observe({ type: 'paint', buffered: true });
  requestAnimationFrame(() => console.debug('home-in-first-frame ' + (window.__firstScreen ? 1 : 0)));
  window.__replies = [];
  const text = Response.prototype.text;
  Response.prototype.text = function () {
    const url = new URL(this.url).pathname;
    return text.call(this).then((t) => {
      window.__replies.push([url, performance.now()]);
      return t;
    });
  };
  const seen = new MutationObserver(() => {
    const home = document.getElementById('tab-home');
    const cards = document.getElementById('homeCards');
    if (home && !home.hidden && cards && cards.children.length) {
      window.__firstScreen = performance.now();
      console.debug('first-screen ' + window.__firstScreen);
      frameAfter('first-screen-shown');
      seen.disconnect();
    }
  });
  seen.observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });
}

async function seed(env) {
  await env.ctl('/profile', { name: 'bench', person: 'Bench User', email: 'bench@example.com', connected: true, linkedin: true });
  browserFolderUsed(env, 'bench');
  await env.api('GET', '/api/profile/bench/needs-you'); // creates the job store
  let seq = 800000000000;
  const job = (o, i) => ({ id: String(seq++), url: 'https://www.naukri.test/job-listings-job-' + seq, when: stamp(5 + (i % 600)), company: 'Company ' + (i % 97) + ' Private Limited', ...o });
  const many = (make) => Array.from({ length: 60 }, (_, i) => job(make(i), i));
  addJobs(env, 'bench', [
    ...many((i) => ({ status: 'skipped', reason: 'score 55 < 60', score: 55, title: 'Senior Backend Engineer ' + i })),
    ...many((i) => ({ status: 'needs_manual', reason: 'unanswered question: notice period', score: 70, title: 'Platform Engineer ' + i })),
    ...many((i) => ({ status: 'needs_manual', reason: 'company site (boards.greenhouse.io): apply by hand', title: 'Data Engineer ' + i, company_url: i % 2 ? 'https://boards.greenhouse.io/c/jobs/' + i : '' })),
  ]);
  const now = stamp(5);
  sql(env, 'bench', Array.from({ length: 60 }, (_, i) =>
    `INSERT INTO answers (qkey, question, options, answer, source, kind, used, rejected, last_job, first_seen, last_seen) VALUES ('k-${i}', 'How many years of experience do you have with skill number ${i}?', NULL, '${i % 9}', '${['you', 'ai', 'rules'][i % 3]}', 'number', 1, 0, '1', '${now}', '${now}')`));
}

// The server's rows of a list, repeated to ROWS rows with ids of their own, as the reply's text.
async function repeatedRows(env, reply, keep) {
  const sample = (await env.api('GET', '/api/profile/bench' + reply)).filter(keep);
  if (!sample.length) throw new Error('no ' + reply + ' rows to repeat');
  const rows = Array.from({ length: ROWS }, (_, i) => {
    const r = sample[i % sample.length];
    return 'key' in r ? { ...r, key: 'k-' + i } : { ...r, id: String(900000000000 + i), title: r.title + ' ' + i };
  });
  return JSON.stringify(rows);
}

// In the page: shows `screen` of `world` and times its list's draw from the reply's text until
// `n` rows are in `box` and laid out (sync), and until the frame after (frame).
async function timeDraw([screen, world, box, rowSel, reply, n]) {
  window.__replies = [];
  const node = document.querySelector(box);
  const done = new Promise((resolve) => {
    const mo = new MutationObserver(() => {
      if (node.querySelectorAll(rowSel).length < n) return;
      mo.disconnect();
      node.getBoundingClientRect();
      const drawn = performance.now();
      requestAnimationFrame(() => setTimeout(() => resolve([drawn, performance.now()]), 0));
    });
    mo.observe(node, { childList: true, subtree: true });
  });
  S.world = world;
  show(screen);
  const [drawn, painted] = await done;
  const got = window.__replies.filter((r) => r[0].endsWith(reply));
  return { sync: drawn - got[got.length - 1][1], frame: painted - got[got.length - 1][1], fetches: got.length };
}

// One list's draw, from its reply to the rows laid out (sync) and to the frame after (frame).
async function drawList(env, page, [screen, world, box, rowSel, reply, , keep]) {
  const out = { sync: [], frame: [] };
  const body = await repeatedRows(env, reply, keep);
  const route = '**/api/profile/bench' + reply;
  await page.route(route, (r) => r.fulfill({ status: 200, contentType: 'application/json', body }));
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => { S.world = 'home'; show('how'); });
    await page.waitForTimeout(150);
    const t = await page.evaluate(timeDraw, [screen, world, box, rowSel, reply, ROWS]);
    if (t.fetches !== 1) throw new Error(screen + ' fetched ' + reply + ' ' + t.fetches + ' times in one visit');
    out.sync.push(t.sync);
    out.frame.push(t.frame);
  }
  await page.unroute(route);
  return out;
}

// In the bare document: the same reply's rows put into the list's box in one step, as one
// string of escaped text given to innerHTML: the same table, bodies of 25 rows and classes as
// the page draws (all close calls new, as in a fresh context). Timed from the reply's text.
async function bareDraw([kind, screenId, box, body]) {
  const esc = (t) => String(t == null ? '' : t).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  const bodies = (rows, row) => {
    let h = '';
    for (let i = 0; i < rows.length; i += 25) h += '<tbody>' + rows.slice(i, i + 25).map(row).join('') + '</tbody>';
    return h;
  };
  const kinds = { score: 'Score', match: 'Skills match', salary: 'Salary', tag: 'One skill tag', role: 'Occupation', ai: 'AI check', experience: 'Experience' };
  const builders = {
    answers: (rows) =>
      '<table class="list list-answers"><thead><tr><th class="ov-aq">Question</th><th class="ov-aa">Answer</th><th class="ov-by">By</th><th class="ov-used">Used</th><th class="ov-abtn"><span class="sr-only">Actions</span></th></tr></thead>' +
      bodies(rows, (a) =>
        '<tr data-key="' + esc(a.key) + '"><td class="ov-aq"><div>' + esc(a.question) + '</div></td><td class="ov-aa"><input type="text" aria-label="Answer" autocomplete="off" value="' + esc(a.answer) + '"></td><td class="ov-by">' +
        esc({ you: 'You', ai: 'AI', rules: 'From profile' }[a.source] || a.source) + '</td><td class="ov-used">' + (Number(a.used) || 0) + '×</td><td class="ov-abtn">' +
        '<button class="btn small primary" type="button" data-act="save">Save</button><button class="btn small danger" type="button" title="Forget this answer" aria-label="Forget this answer" data-act="forget">×</button></td></tr>') +
      '</table>',
    close: (rows) =>
      '<table class="list list-close"><thead><tr><th scope="col">Score</th><th scope="col">Job</th><th scope="col">Company</th><th scope="col">Why it was skipped</th><th scope="col">When</th><th scope="col" class="acts"><span class="sr-only">Actions</span></th></tr></thead>' +
      bodies(rows, (r) =>
        '<tr class="new"><td class="num">' + (Math.round(Number(r.score) || 0) || '') + '</td><td class="job"><span class="pill pill-new">New</span> <span class="jobtitle">' + esc(r.title) +
        '</span> <button class="btn icon copy" type="button" title="Copy job link" data-act="copy" aria-label="Copy job link"></button></td><td class="co">' + esc(r.company) +
        '</td><td class="why"><span class="tag">' + esc(kinds[r.kind] || r.kind) + '</span> ' + esc(r.why) + '</td><td class="when">' + esc(String(r.when || '').replace('T', ' ').slice(5, 16)) +
        '</td><td class="acts"><button class="btn small" type="button" data-act="open">Open</button><button class="btn small primary" type="button" data-act="anyway">Apply anyway</button>' +
        '<button class="btn small ghost" type="button" title="You applied to it yourself (on Naukri or the company site)" data-act="applied">I applied</button>' +
        '<button class="btn small ghost" type="button" title="Not interested - remove from this list" data-act="remove">Remove</button></td></tr>') +
      '</table>',
  };
  document.getElementById(screenId).hidden = false;
  const node = document.querySelector(box);
  const t0 = performance.now();
  node.innerHTML = builders[kind](JSON.parse(body));
  node.getBoundingClientRect();
  const drawn = performance.now();
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  return { sync: drawn - t0, frame: performance.now() - t0 };
}

// A list's draw in a fresh browser context each time (a new renderer: nothing compiled, styled
// or cached yet), beside the bare baseline, also in fresh contexts, taken in turns.
async function freshDraws(env, bare, [screen, world, box, rowSel, reply, , keep, kind, screenId]) {
  const out = { page: { sync: [], frame: [] }, bare: { sync: [], frame: [] } };
  const body = await repeatedRows(env, reply, keep);
  for (let i = 0; i < RUNS; i++) {
    const page = await newTab(env);
    await page.route('**/api/profile/bench' + reply, (r) => r.fulfill({ status: 200, contentType: 'application/json', body }));
    await page.goto(env.url);
    await page.waitForFunction(() => S.prof, null, { timeout: 30000 });
    await page.waitForTimeout(150);
    const t = await page.evaluate(timeDraw, [screen, world, box, rowSel, reply, ROWS]);
    if (page.errors.length) throw new Error('page errors: ' + page.errors.map((e) => e.message).join('; '));
    await page.context().close();
    out.page.sync.push(t.sync);
    out.page.frame.push(t.frame);
    const b = await bareTab(env, bare);
    const bt = await b.evaluate(bareDraw, [kind, screenId, box, body]);
    if ((await b.evaluate(([box, rowSel]) => document.querySelectorAll(box + ' ' + rowSel).length, [box, rowSel])) !== ROWS) throw new Error('the bare ' + kind + ' list lost rows');
    await b.context().close();
    out.bare.sync.push(bt.sync);
    out.bare.frame.push(bt.frame);
  }
  return out;
}

// A fresh context showing the bare document.
async function bareTab(env, bare) {
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(bare.url);
  await page.waitForTimeout(150);
  return page;
}

// 200-line appends into a 20,000-line log, timed to the append's end (sync) and to the next
// frame: into the page's run log on the screen that shows it, or (bare) into a log box of the
// bare document's run screen, each append one text.
async function logAppend(page, bare) {
  return page.evaluate(async ([runs, bare]) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const line = (i) => '2026-01-05 09:30:' + String(i % 60).padStart(2, '0') + ' [search] job ' + i + ' scored 61 - Senior Backend Engineer at Company ' + (i % 97);
    let append;
    if (bare) {
      const screen = document.getElementById('tab-test');
      screen.hidden = false;
      const box = screen.appendChild(document.createElement('pre'));
      box.className = 'log';
      append = (lines) => {
        box.append(lines.join('\n') + '\n');
        requestAnimationFrame(() => { box.scrollTop = box.scrollHeight; });
      };
    } else {
      S.world = 'naukri';
      show('test');
      runLog.clear();
      append = (lines) => runLog.append(lines);
    }
    for (let k = 0; k < 100; k++) append(Array.from({ length: 200 }, (_, i) => line(k * 200 + i)));
    await frame();
    await frame();
    const sync = [];
    const toFrame = [];
    for (let k = 0; k < runs * 2; k++) {
      const lines = Array.from({ length: 200 }, (_, i) => line(20000 + k * 200 + i));
      const t0 = performance.now();
      append(lines);
      const t1 = performance.now();
      await frame();
      sync.push(t1 - t0);
      toFrame.push(performance.now() - t0);
    }
    if (bare) return { sync, frame: toFrame };
    const box = document.querySelector('#tab-test .log');
    const held = document.querySelectorAll('.log-block').length;
    const end = box.textContent.endsWith(line(20000 + (runs * 2 - 1) * 200 + 199) + '\n');
    return { sync, frame: toFrame, lines: runLog.lines.length, held, end };
  }, [RUNS, !!bare]);
}

const fmt = (xs) => median(xs).toFixed(1).padStart(7) + ' ms  (p95 ' + p95(xs).toFixed(1) + ')';
const row = (name, xs, goal) =>
  console.log(name.padEnd(56) + fmt(xs) + (goal === undefined ? '' : '   goal < ' + goal + ' ms' + (median(xs) < goal ? '' : '   OVER')));
// The line run-bench gathers: the medians of the frame after the page's first screen and of the
// frame after the bare document was read, and their ratio.
const vsBareLine = (name, page, bare) =>
  console.log(name + '_median  page_ms=' + median(page).toFixed(1) + ' bare_ms=' + median(bare).toFixed(1) + ' ratio=' + (median(page) / median(bare)).toFixed(2));
const vsBare = (name, page, bare) => vsBareLine('page_first_screen_vs_bare/' + name, page, bare);

const env = await startEnv();
let failed = false;
try {
  await seed(env);
  // One navigation first, so the browser and the server are warm when the timed ones begin.
  await (await openInstrumented(env)).context().close();
  console.log('page benchmark: chromium on loopback, ' + RUNS + ' runs each, median and 95th percentile');
  const bare = await bareServer(env);
  try {
    for (const [name, label, warm] of [['new_tab', 'new tab', false], ['same_tab', 'same tab again', true]]) {
      const page = ['first-screen', 'first-screen-shown', 'first-paint', 'home-in-first-frame'];
      const t = await navigations(env, [[env.url, page], [bare.url, ['document-shown', 'first-paint']]], warm);
      const withHome = t[0][3].filter((x) => x === 1).length;
      row('first screen after navigation, ' + label, t[0][0], 150);
      row('  the frame after it', t[0][1]);
      row('  first paint, on screen (Home in it ' + withHome + '/' + RUNS + ')', t[0][2]);
      row('  bare document (no script): the frame after it is read', t[1][0]);
      row('  bare document (no script): first paint, on screen', t[1][1]);
      vsBare(name, t[0][1], t[1][0]);
    }
    // The two long lists and the log append in fresh contexts, beside the bare document.
    for (const l of [
      ['answers', 'you', '#ansList', 'tr[data-key]', '/answers', 'Saved answers', () => true, 'answers', 'tab-answers'],
      ['close', 'naukri', '#cc-list', 'tbody tr', '/close-calls', 'Close calls', () => true, 'close', 'tab-close'],
    ]) {
      const t = await freshDraws(env, bare, l);
      row(l[5] + ', ' + ROWS + ' rows, fresh context: reply to rows laid out', t.page.sync);
      row(l[5] + ', ' + ROWS + ' rows, fresh context: reply to the next frame', t.page.frame);
      row('  bare document, the same rows in one step: laid out', t.bare.sync);
      row('  bare document, the same rows in one step: the next frame', t.bare.frame);
      vsBareLine('page_list_fresh_vs_bare/' + l[7], t.page.frame, t.bare.frame);
    }
    const fresh = await newTab(env);
    await fresh.goto(env.url);
    await fresh.waitForFunction(() => S.prof, null, { timeout: 30000 });
    const ours = await logAppend(fresh);
    await fresh.context().close();
    const b = await bareTab(env, bare);
    const plain = await logAppend(b, true);
    await b.context().close();
    row('log: 200 lines into 20,000, fresh context, to the next frame', ours.frame);
    row('  bare document, one text appended: the next frame', plain.frame);
    vsBareLine('page_log_fresh_vs_bare/append', ours.frame, plain.frame);
  } finally {
    await bare.close();
  }
  const page = await openInstrumented(env);
  await page.waitForFunction(() => S.prof, null, { timeout: 30000 });
  for (const l of [
    ['needs', 'naukri', '#nd-list', 'tbody tr', '/needs-you', 'Needs you', (r) => !r.reason.startsWith('company site')],
    ['close', 'naukri', '#cc-list', 'tbody tr', '/close-calls', 'Close calls', () => true],
    ['company', 'company', '#co-wait', 'tbody tr', '/needs-you', 'Company sites', (r) => r.reason.startsWith('company site')],
    ['answers', 'you', '#ansList', 'tr[data-key]', '/answers', 'Saved answers', () => true],
  ]) {
    const t = await drawList(env, page, l);
    row(l[5] + ', ' + ROWS + ' rows: reply to rows laid out', t.sync, 100);
    row(l[5] + ', ' + ROWS + ' rows: reply to the next frame', t.frame, 100);
  }
  const log = await logAppend(page);
  if (!log.end) throw new Error('the log box does not end with the last line appended');
  row('log: 200 lines into 20,000, append', log.sync, 10);
  row('log: 200 lines into 20,000, to the next frame', log.frame, 16.7);
  console.log('log: ' + log.lines + ' lines held once, in ' + log.held + ' blocks of the box in view');
  if (page.errors.length) throw new Error('page errors: ' + page.errors.map((e) => e.message).join('; '));
} catch (e) {
  failed = true;
  console.error('bench_page: ' + (e && e.stack ? e.stack : e));
} finally {
  await env.close();
}
process.exit(failed ? 1 : 0);

// A tab in a context of its own with the instrument installed before the page's own script runs.
async function newTab(env) {
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(instrument);
  await context.addInitScript((entries) => {
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, { seenHow: '1', profile: 'bench', tab: 'home', world: 'home' });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  return page;
}

async function openInstrumented(env) {
  const page = await newTab(env);
  await page.goto(env.url);
  return page;
}

// The time the page writes to its console as `<mark> <ms>`, read from the console rather than by
// polling: a poll's script injected into the page while it starts would be timed as its own work.
function consoleMark(page, mark) {
  return new Promise((resolve, reject) => {
    const seen = (m) => {
      if (!m.text().startsWith(mark + ' ')) return;
      clearTimeout(timer);
      page.off('console', seen);
      resolve(Number(m.text().slice(mark.length + 1)));
    };
    const timer = setTimeout(() => {
      page.off('console', seen);
      reject(new Error('no ' + mark + ' in 30 s'));
    }, 30000);
    page.on('console', seen);
  });
}

// RUNS navigations to each [address, marks], taken in turns: each in a new tab, or (warm) each
// in one tab of its own that has shown its address once before. Gives the times per address and
// mark.
async function navigations(env, targets, warm) {
  const out = targets.map(([, marks]) => marks.map(() => []));
  const go = async (page, [url, marks]) => {
    const seen = marks.map((m) => consoleMark(page, m));
    await page.goto(url);
    return Promise.all(seen);
  };
  const tabs = warm ? await Promise.all(targets.map(() => newTab(env))) : [];
  for (let k = 0; k < tabs.length; k++) await go(tabs[k], targets[k]);
  for (let i = 0; i < RUNS; i++) {
    for (let k = 0; k < targets.length; k++) {
      const page = warm ? tabs[k] : await newTab(env);
      (await go(page, targets[k])).forEach((t, m) => out[k][m].push(t));
      if (page.errors.length) throw new Error('page errors: ' + page.errors.map((e) => e.message).join('; '));
      if (!warm) await page.context().close();
    }
  }
  for (const t of tabs) await t.context().close();
  return out;
}

// The page's own document without its scripts, served as it is by a plain server on loopback.
async function bareServer(env) {
  const doc = await (await fetch(env.url)).text();
  const bare = doc.replace(/<script>[\s\S]*?<\/script>/g, '');
  if (bare.length === doc.length || /<script/i.test(bare)) throw new Error('the page document did not lose its scripts');
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(bare);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: 'http://127.0.0.1:' + server.address().port + '/', close: () => new Promise((resolve) => server.close(resolve)) };
}
