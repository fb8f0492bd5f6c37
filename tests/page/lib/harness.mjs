// The page tests' harness: starts quorvel_pageserver (the real control server on a temporary
// data folder with the fake sites, the fake chat service and the fake systemctl), launches
// Debian's chromium through playwright-core, opens the page with its token, and offers helpers.
//
//   const env = await startEnv();            // server + browser; env.close() ends both
//                                            // (startEnv({env: {...}}): server environment)
//   const page = await env.open();           // a new page at 1280x800 (open({width, height, dark}))
//   await env.ctl('/profile', {name: 'asha'}) // the fake-control endpoints (see server/main.cpp)
//   await env.api('GET', '/api/activity')    // the control server itself, with the token
//   await waitToast(page, 'Now using');      // the toast shows a text
//   await shot(page, 'home-light-1280');     // a screenshot into the test output folder
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.QUORV_SOURCE_DIR || path.resolve(here, '../../..');
export const outDir = process.env.QUORV_PAGE_OUT || path.join(sourceDir, 'build/test-output/page');

function serverPath() {
  if (process.env.QUORV_PAGESERVER) return process.env.QUORV_PAGESERVER;
  return path.join(sourceDir, 'build/tests/page/quorvel_pageserver');
}

function chromiumPath() {
  if (process.env.QUORV_CHROMIUM) return process.env.QUORV_CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('chromium not found (scripts/install-deps installs it)');
  }
}

// Starts the test server and gives its first line: url, base, token, home, control, ...
// opts.env: more environment variables for it (QUORV_PAGE_QUIET_MS).
export async function startServer(opts = {}) {
  const proc = spawn(serverPath(), [], { stdio: ['pipe', 'pipe', 'pipe'], env: Object.assign({}, process.env, opts.env || {}) });
  let err = '';
  proc.stderr.on('data', (d) => {
    err += d;
    if (process.env.QUORV_PAGE_VERBOSE) process.stderr.write(d);
  });
  const lines = createInterface({ input: proc.stdout });
  const info = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('quorvel_pageserver did not start in 30 s\n' + err)), 30000);
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error('quorvel_pageserver exited with ' + code + '\n' + err)); });
    lines.once('line', (l) => { clearTimeout(timer); resolve(JSON.parse(l)); });
  });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  info.proc = proc;
  info.stderr = () => err;
  info.close = async () => {
    if (proc.exitCode !== null) return;
    proc.stdin.end();
    const t = setTimeout(() => proc.kill('SIGKILL'), 20000);
    await exited;
    clearTimeout(t);
  };
  return info;
}

async function call(url, method, body, headers) {
  const init = { method, headers: Object.assign({}, headers || {}) };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const res = await fetch(url, init);
  const text = await res.text();
  let json = {};
  try { json = text ? JSON.parse(text) : {}; } catch { json = { text }; }
  if (!res.ok) {
    const e = new Error(method + ' ' + url + ': ' + res.status + ' ' + (json.error || text));
    e.status = res.status;
    e.reply = json;
    throw e;
  }
  return json;
}

// The whole environment: the server and one browser.
export async function startEnv(opts = {}) {
  const server = await startServer(opts);
  let browser;
  try {
    browser = await chromium.launch({
      executablePath: chromiumPath(),
      headless: !process.env.QUORV_PAGE_HEADED,
      args: ['--disable-gpu', '--no-first-run', '--no-default-browser-check'],
    });
  } catch (e) {
    await server.close();
    throw e;
  }
  const contexts = [];
  const env = {
    server,
    browser,
    url: server.url,
    base: server.base,
    token: server.token,
    home: server.home,
    // A fake-control call.
    ctl: (p, body) => call(server.control + p, 'POST', body || {}),
    ctlGet: (p) => call(server.control + p, 'GET'),
    // A call to the control server with the token.
    api: (method, p, body) => call(server.base + p, method, body, { 'X-Token': server.token }),
    // A new page on the page's address. opts: width, height (1280x800), dark (false),
    // storage: local-storage entries to set before the page starts.
    async open(opts = {}) {
      const context = await browser.newContext({
        viewport: { width: opts.width || 1280, height: opts.height || 800 },
        colorScheme: opts.dark ? 'dark' : 'light',
      });
      contexts.push(context);
      if (opts.storage) {
        await context.addInitScript((entries) => {
          if (sessionStorage.getItem('__qv_seeded')) return;
          sessionStorage.setItem('__qv_seeded', '1');
          for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
        }, opts.storage);
      }
      await context.addInitScript(recordToasts);
      const page = await context.newPage();
      page.errors = [];
      page.on('pageerror', (e) => page.errors.push(e));
      // What the console shows as errors, a refused request's "Failed to load resource" among them.
      page.consoleErrors = [];
      page.on('console', (m) => { if (m.type() === 'error') page.consoleErrors.push(m.text()); });
      page.requests = [];
      page.on('request', (r) => page.requests.push(r.method() + ' ' + new URL(r.url()).pathname + new URL(r.url()).search));
      await page.goto(server.url);
      return page;
    },
    async close() {
      for (const c of contexts) await c.close().catch(() => {});
      await browser.close().catch(() => {});
      await server.close();
    },
  };
  return env;
}

// In every page that open() makes: each text the toast shows, in order, so a toast that a later
// one replaced before the test looked is still seen.
function recordToasts() {
  window.__toasts = [];
  const watch = (t) => new MutationObserver(() => { if (!t.hidden) window.__toasts.push(t.textContent); })
    .observe(t, { childList: true, characterData: true, subtree: true, attributes: true, attributeFilter: ['hidden'] });
  const find = new MutationObserver(() => {
    const t = document.getElementById('toast');
    if (t) { find.disconnect(); watch(t); }
  });
  find.observe(document, { childList: true, subtree: true });
}

// Waits until the toast shows a text containing `part`; gives that text. In pages that open()
// made, each shown toast is taken once, in order: a toast shown since the last one taken counts
// even when another has replaced it; elsewhere the toast on screen is read.
export async function waitToast(page, part, timeout = 15000) {
  const h = await page.waitForFunction((p) => {
    const list = window.__toasts;
    if (!list) {
      const t = document.getElementById('toast');
      return t && !t.hidden && t.textContent.includes(p) ? t.textContent : false;
    }
    for (let i = window.__toastsTaken || 0; i < list.length; i++) {
      if (list[i].includes(p)) {
        window.__toastsTaken = i + 1;
        return list[i];
      }
    }
    return false;
  }, part, { timeout });
  return h.jsonValue();
}

// Waits until the given screen is the one shown.
export async function waitScreen(page, id, timeout = 15000) {
  await page.waitForSelector('#tab-' + id + ':not([hidden])', { timeout });
}

// A screenshot of the page (the window's size) into the test output folder.
export async function shot(page, name) {
  mkdirSync(outDir, { recursive: true });
  const file = path.join(outDir, name + '.png');
  await page.screenshot({ path: file });
  return file;
}

// Polls fn until it gives a truthy value (its value), or fails after `timeout` ms.
export async function until(fn, what, timeout = 20000, every = 100) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, every));
  }
  throw new Error('timed out waiting for ' + what + (last instanceof Error ? ': ' + last.message : ''));
}

// Waits until the activity is idle.
export async function waitIdle(env, timeout = 60000) {
  return until(async () => !(await env.api('GET', '/api/activity?since=999999999')).running, 'the run to end', timeout, 200);
}
