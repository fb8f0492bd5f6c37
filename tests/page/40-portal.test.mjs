// Portal screens against the real server and the fake sites: connecting Naukri (by login and
// by copying a browser profile's login), LinkedIn, test and live runs, the schedule and the
// footprint.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { startEnv, waitToast, waitScreen, until } from './lib/harness.mjs';
import { nextDialog, idle, text } from './lib/steps.mjs';
import { addRuns, addJobs, stamp, browserFolderUsed } from './lib/store.mjs';

let env;
// Profiles are made before any page opens: the server's user list is cached for a while.
before(async () => {
  env = await startEnv();
  await env.ctl('/profile', { name: 'conn', connected: false });
  await env.ctl('/profile', { name: 'halt', connected: false });
  for (const [name, linkedin] of [['runs', false], ['lin', false], ['sched', true], ['foot', false]]) {
    await env.ctl('/profile', { name, connected: true, linkedin });
    browserFolderUsed(env, name);
  }
});
after(async () => {
  await env?.close();
});

async function openAs(profile, extra = {}) {
  return env.open({ ...extra, storage: { profile, seenHow: '1', ...extra.storage } });
}


// A Chrome profile of the user's own with a Naukri cookie, in the user-data folder the
// detection reads (XDG_CONFIG_HOME of the test server).
function fakeChromeProfile() {
  const ud = path.join(path.dirname(env.home), 'config', 'google-chrome');
  mkdirSync(path.join(ud, 'Default', 'Network'), { recursive: true });
  writeFileSync(
    path.join(ud, 'Local State'),
    JSON.stringify({
      profile: { info_cache: { Default: { name: 'Person 1', user_name: 'asha@example.com', gaia_name: 'Asha' } } },
      os_crypt: { encrypted_key: 'dGVzdA==' },
    })
  );
  execFileSync('sqlite3', [path.join(ud, 'Default', 'Network', 'Cookies')], {
    input:
      'CREATE TABLE IF NOT EXISTS cookies (host_key TEXT, name TEXT, value TEXT);' +
      "INSERT INTO cookies VALUES ('.naukri.test', 'nauk_at', 'qv-session-91b2'), ('.example.org', 'other', 'x');",
  });
}

test('Connect Naukri: log in, then copy the login of a browser profile', async () => {
  fakeChromeProfile();
  const page = await openAs('conn');
  await waitScreen(page, 'connect');
  assert.match(await text(page, '#cn-note'), /^Not connected yet\. Connect once; the session is remembered\.$/);

  // The browser-profile box loads its list when opened.
  await page.click('#bp-box > summary');
  await page.waitForSelector('#bp-list tr button');
  const row = await text(page, '#bp-list tr');
  assert.match(row, /Person 1 – Asha/);
  assert.match(row, /asha@example\.com/);
  assert.match(row, /Chrome/);
  assert.match(row, /Found/);
  assert.equal(await page.getAttribute('#bp-list tr button', 'class'), 'btn primary');

  await page.click('#cn-login');
  await until(async () => (await env.api('GET', '/api/activity?since=-1')).kind === 'login', 'the login task');
  await idle(env, page);
  // A login that worked opens the profile screen, where the imported fields are marked.
  await waitScreen(page, 'profile');
  await page.evaluate(() => show('connect'));
  await until(async () => (await text(page, '#cn-note')).startsWith('Connected.'), 'the connected note');
  assert.equal(await text(page, '#cn-note'), 'Connected. A Naukri session is saved. Reconnect only if a run reports "not logged in".');
  await until(async () => !(await page.isDisabled('#cn-import')), 'the import button enabled');

  const asked = nextDialog(page);
  await page.click('#bp-list tr button');
  assert.equal(await asked, 'Use the Naukri login from Person 1 – Asha (asha@example.com)?\n\nClose Chrome completely first.');
  await waitToast(page, 'Copied. Checking the Naukri login…');
  await idle(env, page);
  const prof = await env.api('GET', '/api/profile/conn');
  assert.equal(prof.profile.browser.source_label, 'Chrome: Person 1 – Asha (asha@example.com)');
  assert.ok(prof.connected);
  await waitScreen(page, 'profile');
  await page.evaluate(() => show('connect'));
  await until(
    async () => (await text(page, '#bp-using')) === 'Currently using the login from Chrome: Person 1 – Asha (asha@example.com)',
    'the source label'
  );
  assert.deepEqual(page.errors, []);
});

test('Stop during the Naukri login ends it as stopped: no error toast, no "Stopping..." left on Connect or Test run', async () => {
  await env.ctl('/naukri/login', { on: false });
  try {
    const page = await openAs('halt');
    await waitScreen(page, 'connect');
    await page.click('#cn-login');
    await until(async () => (await text(page, '#tab-connect .log')).includes('Log in to Naukri in the browser window'),
      'the login waiting for the user', 60000);
    await page.click('#tab-connect .stop-btn');
    await waitToast(page, 'Stopping at the next safe point');
    await idle(env, page);
    await waitToast(page, 'Stopped.');
    const toasts = await page.evaluate(() => window.__toasts);
    assert.ok(!toasts.some((t) => /error|Done\./.test(t)), toasts.join(' | '));
    // A stopped login opens no profile screen.
    assert.equal(await page.isVisible('#tab-connect'), true);
    const log = await text(page, '#tab-connect .log');
    assert.match(log, /Stopped\.$/);
    assert.doesNotMatch(log, /\[ERROR\]/);
    for (const screen of ['connect', 'test']) {
      await page.evaluate((id) => show(id), screen);
      await waitScreen(page, screen);
      assert.doesNotMatch(await text(page, '#tab-' + screen), /Stopping/, screen);
      assert.equal(await text(page, '#tab-' + screen + ' .report-line'), 'Stopped.', screen);
      assert.equal(await page.isDisabled('#tab-' + screen + ' .start-btn'), false, screen);
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await env.ctl('/naukri/login', { on: true });
  }
});

test('Test run and Apply now on Naukri; LinkedIn refused before any request while not connected', async () => {
  await env.ctl('/naukri/jobs', { n: 2, title: 'Golang Developer', company: 'Acme Data' });
  const page = await openAs('runs', { storage: { tab: 'test' } });
  await waitScreen(page, 'test');

  await page.click('#ts-start');
  await until(async () => (await page.textContent('#tab-test .log')).length > 0, 'log lines on the Test run screen');
  await idle(env, page, 180000);
  await until(async () => /Report ready:/.test(await text(page, '#tab-test .report-line')), 'the report line');
  // The box follows its newest line, scrolled to its end by the next frame.
  const end = await page.evaluate(async () => {
    runLog.append(Array.from({ length: 300 }, (_, i) => 'more ' + i));
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const b = document.querySelector('#tab-test .log');
    return { over: b.scrollHeight - b.clientHeight, gap: b.scrollHeight - b.clientHeight - b.scrollTop };
  });
  assert.ok(end.over > 0 && end.gap <= 1, 'the log box is not at its end: ' + JSON.stringify(end));

  await page.evaluate(() => show('live'));
  await page.fill('#lv-n', '');
  const asked = nextDialog(page);
  const run = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/api/profile/runs/run'));
  await page.click('#lv-apply');
  assert.equal(await asked, 'Apply to up to 3 best-matching jobs now?');
  assert.deepEqual((await run).postDataJSON(), { dry_run: false, limit: 3 });
  assert.equal(await page.inputValue('#lv-n'), '3');
  await idle(env, page, 180000);

  // 80 is more than a run may take: the field shows the 50 that are asked for.
  await page.fill('#lv-n', '80');
  const asked2 = nextDialog(page, false);
  await page.click('#lv-apply');
  assert.equal(await asked2, 'Apply to up to 50 best-matching jobs now?');
  assert.equal(await page.inputValue('#lv-n'), '50');

  const before = page.requests.length;
  await page.evaluate(() => show('litest'));
  await page.click('#lt-start');
  await waitToast(page, 'Connect LinkedIn first.');
  await page.evaluate(() => show('lilive'));
  await page.click('#ll-apply');
  await waitToast(page, 'Connect LinkedIn first.');
  assert.equal(page.requests.slice(before).filter((r) => r.endsWith('/run')).length, 0);
  assert.deepEqual(page.errors, []);
});

// Signs in to the fake LinkedIn in the window the sign-in task opened, as the user would.
async function signInToLinkedIn(profile) {
  const portFile = path.join(env.home, 'profiles', profile, 'browser', 'DevToolsActivePort');
  const port = await until(() => {
    try {
      return readFileSync(portFile, 'utf8').split('\n')[0].trim();
    } catch {
      return '';
    }
  }, 'the sign-in window', 30000);
  const win = await chromium.connectOverCDP('http://127.0.0.1:' + port);
  try {
    const page = await until(() => win.contexts().flatMap((c) => c.pages()).find((p) => p.url().includes('/login')), 'the sign-in page', 30000);
    await page.waitForSelector('#username');
    await page.fill('#username', 'asha@example.com');
    await page.fill('#password', 'secret');
    await page.click('button[type=submit]');
  } finally {
    await win.close().catch(() => {}); // lets go of the connection; the window stays
  }
}

test('Connect LinkedIn, the switch saves itself, Apply now at most 25', async () => {
  const page = await openAs('lin', { storage: { tab: 'liconnect', world: 'linkedin' } });
  await waitScreen(page, 'liconnect');
  assert.match(await text(page, '#li-note'), /^Not connected yet\. Click Connect LinkedIn/);

  await page.click('#li-login');
  await signInToLinkedIn('lin');
  // The sign-in is followed by a LinkedIn test run; both end.
  await until(async () => (await env.api('GET', '/api/profile/lin')).linkedin_connected, 'the LinkedIn connection', 90000);
  await idle(env, page, 180000);
  await page.evaluate(() => loadProfile());
  assert.match(await text(page, '#li-note'), /^Connected \(last sign-in \d{4}-\d\d-\d\d \d\d:\d\d\)\. LinkedIn is on\.$/);

  await page.evaluate(() => show('lilive'));
  assert.equal(await text(page, '#ll-saved'), 'Changes save automatically.');
  assert.equal(await page.isChecked('#ll-enabled'), true);
  await page.uncheck('#ll-enabled');
  assert.equal(await text(page, '#ll-saved'), 'Saving…');
  // 0.8 s after the edit, then the save itself: seconds on a loaded machine, never a later visit.
  await until(async () => (await env.api('GET', '/api/profile/lin')).profile.linkedin.enabled === false, 'the switch saved', 10000, 50);
  await until(async () => (await text(page, '#ll-saved')) === 'Saved automatically.', 'the saved note');
  assert.equal(
    await text(page, '#ll-state'),
    'Automatic runs are off. Turn them on in Naukri → Apply & schedule; LinkedIn runs right after Naukri.'
  );

  await page.fill('#ll-cap', '7');
  await until(async () => (await env.api('GET', '/api/profile/lin')).profile.linkedin.daily_cap === 7, 'the limit saved', 3000, 50);
  // Out of range: marked, not saved.
  await page.fill('#ll-cap', '40');
  await until(async () => (await text(page, '#ll-saved')).startsWith('Not saved'), 'the refusal note');
  assert.equal((await env.api('GET', '/api/profile/lin')).profile.linkedin.daily_cap, 7);
  assert.match(await page.getAttribute('#ll-cap', 'class'), /invalid/);

  await page.fill('#ll-n', '30');
  const asked = nextDialog(page, false);
  await page.click('#ll-apply');
  assert.equal(await asked, 'Apply to up to 25 LinkedIn jobs now?');
  assert.equal(await page.inputValue('#ll-n'), '25');
  assert.deepEqual(page.errors, []);
});

test('Automatic runs: on, a refused time, off', async () => {
  const page = await openAs('sched', { storage: { tab: 'live', world: 'naukri' } });
  await waitScreen(page, 'live');
  assert.equal(await text(page, '#lv-state'), 'Off.');

  await page.fill('#lv-times', '09:30, 18:00');
  await page.click('#lv-on');
  await waitToast(page, 'Automatic runs are on');
  await until(async () => (await text(page, '#lv-state')) === 'On: runs daily at 09:30, 18:00.', 'the on state');
  // The test server is a build-folder program, which the task then starts.
  assert.ok(await page.isVisible('#lv-build'));
  assert.equal(await text(page, '#lv-build'), 'Runs from the build folder: install the package to keep it working');
  const sys = await env.ctlGet('/systemctl');
  assert.ok(sys.enabled.length > 0, 'a timer is enabled');
  await page.evaluate(() => show('lilive'));
  assert.equal(await text(page, '#ll-state'), 'On: LinkedIn runs right after Naukri, daily at 09:30, 18:00.');

  await page.evaluate(() => show('live'));
  await page.fill('#lv-times', '25:99');
  await page.click('#lv-on');
  await page.waitForFunction(() => !document.getElementById('toast').hidden && !/are on/.test(document.getElementById('toast').textContent));
  assert.equal(await text(page, '#lv-state'), 'On: runs daily at 09:30, 18:00.');

  await page.fill('#lv-times', '09:30');
  await page.click('#lv-off');
  await waitToast(page, 'Automatic runs are off');
  await until(async () => (await text(page, '#lv-state')) === 'Off.', 'the off state');
  assert.ok(!(await page.isVisible('#lv-build')));
  assert.deepEqual(page.errors, []);
});

test('Footprint: the table, the all-time line and the warning', async () => {
  await env.api('GET', '/api/profile/foot/needs-you'); // creates the job store
  const day = (n) => stamp(0, n).slice(0, 10) + 'T09:00:00';
  addRuns(env, 'foot', [
    { started: stamp(1), searches: 4, opened: 40 },
    { started: day(1), searches: 5, opened: 10 },
    { started: day(2), searches: 4, opened: 12 },
    { started: day(3), searches: 3, opened: null }, // not recorded: left out of the average
    { started: day(4), searches: 6, opened: 8 },
    { started: day(1), searches: 9, opened: 9, dry_run: true }, // test runs are left out
  ]);
  addJobs(env, 'foot', [
    { id: '500000000001', title: 'A', company: 'X', status: 'applied', when: stamp(5) },
    { id: '500000000002', title: 'B', company: 'Y', status: 'skipped', when: stamp(5) },
    { id: '500000000003', title: 'C', company: 'Z', status: 'skipped', when: stamp(0, 1) },
    { id: '500000000004', title: 'D', company: 'W', status: 'skipped', when: stamp(0, 1), portal: 'linkedin' },
  ]);
  const page = await openAs('foot', { storage: { tab: 'live', world: 'naukri' } });
  await waitScreen(page, 'live');
  await page.waitForSelector('#fp-naukri table');
  const rows = await page.$$eval('#fp-naukri tbody tr', (trs) => trs.map((tr) => [tr.className, ...[...tr.cells].map((c) => c.textContent)]));
  assert.deepEqual(rows[0], ['today', 'today', '4', '2', '40', '1']);
  assert.deepEqual(rows[3].slice(2), ['3', '0', '-', '0']);
  assert.equal(rows.length, 5);
  const all = await text(page, '#fp-naukri .foot-total');
  assert.equal(all, 'All time on Naukri: 3 jobs looked at → 1 applications - one application for every 3 jobs.');
  assert.equal(
    await text(page, '#fp-naukri .warnnote'),
    'Today is well above your usual on this site: job pages 40 vs 10 on an average day. Nothing is wrong - it is worth knowing, because this all counts as your own activity.'
  );
  assert.match(await text(page, '#fp-naukri'), /Pace in force: 0-0s between actions, 0-0s between applications, at most \d+ job pages per run, \d+ applications a day/);

  // LinkedIn: one job seen yesterday, no runs, no warning.
  await page.evaluate(() => show('lilive'));
  await page.waitForSelector('#fp-linkedin table');
  assert.equal(await page.$$eval('#fp-linkedin tbody tr', (t) => t.length), 1);
  assert.equal(await page.$('#fp-linkedin .warnnote'), null);
  assert.match(await text(page, '#fp-linkedin'), /All time on LinkedIn: 1 jobs looked at → 0 applications\./);

  // The rule itself: two earlier days give no warning; a dash day is no 0.
  const cases = await page.evaluate(() => {
    const d = (day, opened, applied = 0, searches = -1) => ({ day, opened, applied, searches, seen: 0, portal: 'naukri' });
    return [
      modules.portal.footprintWarnings([d('2026-03-05', 40), d('2026-03-04', 10), d('2026-03-03', 12)], '2026-03-05'),
      modules.portal.footprintWarnings([d('2026-03-05', 40), d('2026-03-04', -1), d('2026-03-03', -1), d('2026-03-02', 10), d('2026-03-01', 12)], '2026-03-05'),
      modules.portal.footprintWarnings([d('2026-03-05', 25), d('2026-03-04', 10), d('2026-03-03', 12), d('2026-03-02', 8)], '2026-03-05'),
      modules.portal.footprintWarnings([d('2026-03-05', 6), d('2026-03-04', 2), d('2026-03-03', 2), d('2026-03-02', 2)], '2026-03-05'),
      modules.portal.footprintWarnings([d('2026-03-05', 40, 9), d('2026-03-04', 10, 3), d('2026-03-03', 12, 3), d('2026-03-02', 8, 3)], '2026-03-05'),
      modules.portal.footprintWarnings([d('2026-03-04', 40), d('2026-03-03', 10), d('2026-03-02', 12), d('2026-03-01', 8)], '2026-03-05'),
    ];
  });
  assert.deepEqual(cases, [
    [],
    [],
    ['job pages 25 vs 10 on an average day'],
    [], // an average under 3 is no measure
    ['job pages 40 vs 10 on an average day', 'applications 9 vs 3 on an average day'],
    [], // no row for today
  ]);
  assert.deepEqual(page.errors, []);
});

test('"today" is the local day, also just after midnight east of UTC', async () => {
  const context = await env.browser.newContext({ timezoneId: 'Asia/Kolkata' });
  try {
    const page = await context.newPage();
    await page.goto(env.url);
    await page.waitForFunction(() => typeof modules.portal.localDay === 'function');
    // 00:10 in India is 18:40 of the day before in UTC.
    assert.equal(await page.evaluate(() => modules.portal.localDay(new Date(2026, 2, 3, 0, 10))), '2026-03-03');
  } finally {
    await context.close();
  }
});
