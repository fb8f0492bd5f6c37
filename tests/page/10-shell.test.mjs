// The shell: start-up, navigation, users, the run view, the question popup. Each test has a
// server of its own (the server keeps its user list for 15 s, so users are made up front).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitScreen, waitToast, shot, until, waitIdle } from './lib/harness.mjs';
import { seen, addRunCard, withEnv } from './lib/shell.mjs';

// The colour the page gives a profile id, computed here independently.
function colorOf(id) {
  const colors = ['#6d4aff', '#2a8cf0', '#0ea5a4', '#16a34a', '#d97706', '#e11d48', '#c026d3', '#7c3aed'];
  let h = 0n;
  for (const ch of id) h = (h * 31n + BigInt(ch.codePointAt(0))) % 4294967296n;
  return colors[Number(h % 8n)];
}
function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

test('without a profile the page shows the welcome screen and asks nothing of the activity', async () => {
  await withEnv(async (env) => {
    const page = await env.open();
    await waitScreen(page, 'new');
    assert.equal(await page.title(), 'Quorvel');
    assert.equal(await page.textContent('#userName'), 'No user yet');
    assert.equal(await page.textContent('#userMail'), 'Create your profile');
    // Without a profile every entry but How it works leads to the welcome screen.
    await page.click('.world[data-world="naukri"]');
    await waitScreen(page, 'new');
    await page.click('.world[data-world="you"]');
    await page.click('.navitem[data-screen="how"]');
    await waitScreen(page, 'how');
    await page.click('.navitem[data-screen="profile"]');
    await waitScreen(page, 'new');
    await page.waitForTimeout(1500);
    assert.deepEqual(page.requests.filter((r) => r.includes('/api/activity')), []);
    assert.deepEqual(page.errors, []);
    await shot(page, 'welcome-light-1280x800');
  });
});

test('the page names its own icon: the tab asks the guarded server for nothing and the console stays clean', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha' });
    const page = await env.open({ storage: seen });
    await waitScreen(page, 'home');
    await page.waitForLoadState('load');
    await until(() => page.requests.some((r) => r.startsWith('GET /api/activity')), 'the activity poll');
    await page.waitForTimeout(1500);
    // The browser asks for /favicon.ico on its own when the page names no icon, a request the
    // page's request listeners never see: refused for want of the token, it shows as a console
    // error ("Failed to load resource").
    assert.deepEqual(page.consoleErrors, []);
    // The named icon is an image the browser can draw.
    const width = await page.evaluate(async () => {
      const img = new Image();
      img.src = document.querySelector('link[rel="icon"]').href;
      await img.decode();
      return img.naturalWidth;
    });
    assert.equal(width, 128);
    assert.deepEqual(page.errors, []);
  });
});

test('start-up: the first start opens How it works, an unconnected profile Connect, a stored "new" Home', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha', connected: false });
    await env.ctl('/profile', { name: 'bela', person: 'Bela Nair', email: 'bela@example.com' });
    const page = await env.open();
    await waitScreen(page, 'how');
    assert.equal(await page.evaluate(() => localStorage.getItem('seenHow')), '1');
    assert.equal(await page.evaluate(() => localStorage.getItem('profile')), 'asha');
    await until(() => page.requests.some((r) => r.startsWith('GET /api/activity')), 'the activity poll');
    await page.reload();
    await waitScreen(page, 'connect');
    assert.equal(await page.textContent('#userStatus'), 'not connected');

    const other = await env.open({ storage: { seenHow: '1', profile: 'bela', tab: 'new', world: 'home' } });
    await waitScreen(other, 'home');
    assert.equal(await other.textContent('#userName'), 'Bela Nair');
    assert.equal(await other.textContent('#userStatus'), '✓ none applied today');
    // The document is sent in ASCII: its other characters come back whole from an HTML reference
    // in text and in an attribute and from a CSS escape (the toasts' texts test the scripts').
    assert.deepEqual(await other.evaluate(() => [
      document.querySelector('#userCard .caret').textContent,
      document.querySelector('#tab-profile [data-path="user.key_skills"]').placeholder,
      [...document.styleSheets].flatMap((s) => [...s.cssRules]).find((r) => r.selectorText === '.ov-done li::marker').style.content,
    ]), ['▾', 'Add a skill…', '"✓  "']);
    // Opening a portal world while Reports is shown keeps Reports.
    await other.click('.world[data-world="naukri"]');
    await other.click('.navitem[data-screen="reports"]');
    await waitScreen(other, 'reports');
    await other.click('.world[data-world="linkedin"]');
    await waitScreen(other, 'reports');
    assert.equal(await other.evaluate(() => S.world + ' ' + currentPortal()), 'linkedin linkedin');
    // The world's last screen comes back.
    await other.click('.navitem[data-screen="litest"]');
    await other.click('.world[data-world="home"]');
    await waitScreen(other, 'home');
    await other.click('.world[data-world="linkedin"]');
    await waitScreen(other, 'litest');
    assert.deepEqual(page.errors.concat(other.errors), []);
  });
});

test('sidebar marks and badges follow the profile reply; a missing browser is told', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha', linkedin: true });
    const ctx = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await ctx.addInitScript(() => { if (!sessionStorage.getItem('s')) { sessionStorage.setItem('s', '1'); localStorage.setItem('seenHow', '1'); } });
    const page = await ctx.newPage();
    await page.route('**/api/profiles', async (r) => {
      const res = await r.fetch();
      const j = await res.json();
      j.browser = '';
      await r.fulfill({ response: res, json: j });
    });
    await page.route('**/api/profile/asha', async (r) => {
      const res = await r.fetch();
      const j = await res.json();
      j.portal_stats = { naukri: { needs_manual: 2 }, linkedin: { needs_manual: 3 } };
      j.unanswered = 4;
      j.scheduled = true;
      j.blockers = null;
      j.missing_fields = null;
      await r.fulfill({ response: res, json: j });
    });
    await page.goto(env.url);
    await waitToast(page, 'Chrome or Edge not found. Install Google Chrome.');
    await waitScreen(page, 'home');
    assert.equal(await page.textContent('.world[data-world="home"] .badge'), '5');
    assert.equal(await page.textContent('.world[data-world="you"] .badge'), '4');
    assert.ok(await page.$('.world[data-world="naukri"] .dot'));
    assert.ok(await page.$('.world[data-world="linkedin"] .dot'));
    await page.click('.world[data-world="naukri"]');
    await waitScreen(page, 'connect');
    const marks = await page.$$eval('#subnavItems .navitem', (n) => n.map((x) => [x.dataset.screen, x.querySelector('.mark').className, x.textContent]));
    assert.deepEqual(marks.slice(0, 3).map((m) => m[1]), ['mark done', 'mark', 'mark done']);
    await page.click('.world[data-world="you"]');
    // Every mark is drawn by the page (an icon of its own, no font glyph).
    const you = await page.$$eval('#subnavItems .navitem', (n) => n.map((x) => [x.textContent, !!x.querySelector('.mark svg')]));
    assert.deepEqual(you, [['Your profile', true], ['Answers & AI', true], ['Questions4', true], ['How it works', true], ['Get more calls', true]]);
    assert.equal(await page.$eval('#subnavItems .navitem[data-screen="profile"] .mark', (m) => m.className), 'mark done');
    assert.deepEqual(page.errors || [], []);
    await ctx.close();
  });
});

test('start-up failure shows the card, and Try again starts again', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha' });
    const ctx = await env.browser.newContext({ viewport: { width: 900, height: 600 } });
    const page = await ctx.newPage();
    await page.route('**/api/profiles', (r) => r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"the data folder <b>cannot</b> be read"}' }));
    await page.goto(env.url);
    await page.waitForSelector('#failCard');
    assert.equal(await page.textContent('#failCard h2'), 'The app could not start');
    assert.match(await page.textContent('#failCard'), /the data folder <b>cannot<\/b> be read/);
    assert.equal(await page.$$eval('#failCard b', (b) => b.length), 0);
    assert.equal(await page.isVisible('#screens'), false);
    await shot(page, 'startup-failure-light-900x600');
    await page.unroute('**/api/profiles');
    await page.click('#failCard button');
    await waitScreen(page, 'how');
    assert.equal(await page.$('#failCard'), null);
    await ctx.close();
  });
});

test('switching users: card, menu, colours by id, the toast, and + Add user', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha', person: 'Asha Rao', email: 'asha@example.com' });
    await env.ctl('/profile', { name: 'asha2', person: 'Asha Rao', email: 'asha.rao@example.org' });
    const page = await env.open({ storage: seen });
    await waitScreen(page, 'home');
    assert.equal(await page.textContent('#userName'), 'Asha Rao');
    assert.equal(await page.getAttribute('#userCard', 'title'), 'Switch user - the whole app switches with you');
    assert.equal(await page.isVisible('#userStripe'), true);
    await page.click('#userCard');
    await page.click('#userCard');
    assert.equal(await page.isVisible('#userMenu'), false, 'a second click on the card closes the menu');
    await page.click('#userCard');
    const items = await page.$$eval('#userMenu .um-item', (b) => b.map((x) => x.textContent));
    assert.equal(items.length, 3);
    assert.equal(items[2], '+ Add user');
    // Same display name, different colours: they follow the id.
    assert.notEqual(colorOf('asha'), colorOf('asha2'));
    const bg = await page.$$eval('#userMenu .avatar', (a) => a.map((x) => getComputedStyle(x).backgroundColor));
    assert.deepEqual(bg, [rgb(colorOf('asha')), rgb(colorOf('asha2'))]);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#userMenu'), false);
    await page.click('#userCard');
    await page.click('#userMenu .um-item[data-user="asha2"]');
    assert.equal(await waitToast(page, 'Now using'), 'Now using Asha Rao (asha.rao@example.org). Everything on screen is theirs only.');
    assert.equal(await page.textContent('#userMail'), 'asha.rao@example.org');
    assert.equal(await page.evaluate(() => localStorage.getItem('profile')), 'asha2');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('userAvatar')).backgroundColor), rgb(colorOf('asha2')));
    await waitScreen(page, 'home');
    // Clicking elsewhere closes the menu.
    await page.click('#userCard');
    await page.click('#content', { position: { x: 600, y: 400 } });
    assert.equal(await page.isVisible('#userMenu'), false);
    await page.click('#userCard');
    await page.click('#userMenu .um-item[data-user=""]');
    await waitScreen(page, 'new');
    assert.equal(await page.textContent('#userName'), 'No user yet');
    assert.deepEqual(page.errors, []);
  });
});

test('run view: live lines past 3000, pause and stop, another user\'s run, and switching back', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha', person: 'Asha Rao', email: 'asha@example.com' });
    await env.ctl('/profile', { name: 'bela', person: 'Bela Nair', email: 'bela@example.com' });
    const jobs = Array.from({ length: 8 }, (_, i) => ({ title: 'Golang Developer ' + (i + 1), company: 'Firm ' + (i + 1) }));
    await env.ctl('/scripted', { jobs, job_ms: 1500 });
    const page = await env.open({ storage: { seenHow: '1', profile: 'asha' } });
    await waitScreen(page, 'home');
    await addRunCard(page);
    assert.equal(await page.isDisabled('.stop-btn'), true);
    assert.equal(await page.getAttribute('.stop-btn', 'title'), 'Nothing is running.');
    assert.equal(await page.isDisabled('.pause-btn'), true);

    // Lines past the 3000 the activity holds.
    await env.ctl('/log', { n: 2500, text: 'bulk' });
    await page.waitForFunction(() => document.getElementById('tlog').textContent.includes('bulk 2500\n'));
    await env.ctl('/log', { n: 700, text: 'more' });
    await page.waitForFunction(() => document.getElementById('tlog').textContent.includes('more 700\n'));
    const counted = await page.$eval('#tlog', (b) => b.textContent.split('\n').filter((l) => /\b(bulk|more) \d+$/.test(l)).length);
    assert.equal(counted, 3200);

    // A start clears the log; Pause follows can_pause.
    await page.evaluate(() => start('run', { dry_run: true }));
    await page.waitForFunction(() => !document.querySelector('.pause-btn').disabled, null, { timeout: 20000 });
    assert.equal(await page.$eval('#tlog', (b) => b.textContent.includes('bulk 1\n')), false);
    assert.equal(await page.isDisabled('#tstart'), true);
    assert.equal(await page.getAttribute('.stop-btn', 'title'), 'Ends the run at its next safe point - never in the middle of an application.');
    await page.click('.pause-btn');
    await waitToast(page, 'Pausing at the next safe point…');
    assert.equal(await page.textContent('.pause-btn'), 'Resume');
    await until(async () => (await env.api('GET', '/api/activity?since=999999')).paused, 'the run to pause');
    await page.click('.pause-btn');
    await waitToast(page, 'Resumed');
    assert.equal(await page.textContent('.pause-btn'), 'Pause');
    await page.waitForFunction(() => document.getElementById('tlog').textContent.includes('Golang Developer'), null, { timeout: 20000 });
    const firstLine = await page.$eval('#tlog', (b) => b.textContent.split('\n')[0]);

    // Bela sees none of Asha's run but the notice.
    await page.click('#userCard');
    await page.click('#userMenu .um-item[data-user="bela"]');
    await waitToast(page, 'Now using Bela Nair');
    await page.waitForSelector('#otherRun:not([hidden])');
    assert.match(await page.textContent('#otherRun .ortext'), /^Asha Rao \(asha@example\.com\)’s run is going( — .*)?\.$/);
    assert.equal(await page.textContent('#otherRun button'), 'Switch to Asha Rao');
    await page.waitForTimeout(2600);
    assert.equal(await page.textContent('#tlog'), '');
    assert.equal(await page.textContent('#tcard .report-line'), '');
    assert.equal(await page.isDisabled('#tstart'), true);
    assert.equal(await page.getAttribute('#tstart', 'title'), 'Asha Rao (asha@example.com) is running. One run at a time on this PC.');
    assert.equal(await page.isDisabled('.stop-btn'), true);
    assert.equal(await page.getAttribute('.stop-btn', 'title'), 'This run belongs to Asha Rao (asha@example.com). Switch to Asha Rao to stop it.');
    assert.equal(await page.isDisabled('.pause-btn'), true);
    assert.equal(await page.getAttribute('.pause-btn', 'title'), 'This run belongs to Asha Rao (asha@example.com). Switch to Asha Rao to pause it.');
    await shot(page, 'other-users-run-light-1280x800');

    // Back to Asha: her log from its first line.
    await page.click('#otherRun button');
    await waitToast(page, 'Now using Asha Rao');
    await page.waitForFunction((l) => document.getElementById('tlog').textContent.startsWith(l + '\n'), firstLine);
    assert.equal(await page.isVisible('#otherRun'), false);
    await shot(page, 'run-view-light-1280x800');

    // A stopped run is told by how it ended (`end`), never by its status text: the replies of
    // the idle activity come without a status.
    await page.route('**/api/activity*', async (r) => {
      const res = await r.fetch();
      const a = await res.json();
      if (!a.running) a.status = '';
      await r.fulfill({ response: res, json: a });
    });
    await page.click('.stop-btn');
    await waitToast(page, 'Stopping at the next safe point (never in the middle of an application)…');
    await waitIdle(env);
    await waitToast(page, 'Stopped.');
    await page.unroute('**/api/activity*');
    await page.waitForFunction(() => /Report ready: \S+_test\.html/.test(document.querySelector('#tcard .report-line').textContent));
    assert.equal(await page.isDisabled('#tstart'), false);
    assert.equal(await page.getAttribute('.stop-btn', 'title'), 'Nothing is running.');
    const report = await page.textContent('#tcard .report-link');
    await page.click('#tcard .report-link');
    await waitScreen(page, 'reports');
    // Reports opens on that file.
    await until(() => page.requests.some((r) => r.includes('/' + report)), 'the report page to load');

    // The report page's message: only from this origin and for a known screen.
    await page.evaluate(() => window.postMessage({ qv: 'show', tab: 'nowhere' }, '*'));
    await page.evaluate(() => window.postMessage({ qv: 'show', tab: 'live' }, '*'));
    await waitScreen(page, 'live');
    await waitToast(page, 'Re-applying. Watch the status here.');
    assert.deepEqual(page.errors, []);
  });
});

test('a run that has gone quiet offers Force stop, confirmed first', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha' });
    await env.ctl('/scripted', { jobs: [{ title: 'Golang Developer' }, { title: 'Golang Developer 2' }], job_ms: 6000 });
    const page = await env.open({ storage: seen });
    await waitScreen(page, 'home');
    await addRunCard(page);
    const asked = [];
    page.on('dialog', (d) => { asked.push(d.message()); d.accept(); });
    await page.evaluate(() => start('run', { dry_run: true }));
    await page.waitForFunction(() => document.querySelector('.stop-btn').textContent === 'Force stop', null, { timeout: 20000 });
    assert.equal(await page.$eval('.stop-btn', (b) => b.classList.contains('warning')), true);
    assert.equal(await page.getAttribute('.stop-btn', 'title'), 'This run has not ended. Force stop closes the browser window and ends it, without closing the app.');
    await shot(page, 'force-stop-light-1280x800');
    await page.click('.stop-btn');
    await waitToast(page, 'Force stopping…');
    assert.deepEqual(asked, ['Force stop closes this profile’s browser window and gives up on this run.\n\n' +
      'Use it only when Stop has not worked. Applications already sent are kept, and what the app was doing is saved to the debug folder.']);
    await waitIdle(env, 30000);
    await page.waitForFunction(() => document.querySelector('.stop-btn').textContent === 'Stop' && document.querySelector('.stop-btn').disabled);
  }, { env: { QUORV_PAGE_QUIET_MS: '1500' } });
});

test('a refused start stays in the report line with "Open your profile" until a start succeeds', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha' });
    await env.ctl('/scripted', { jobs: [] });
    const page = await env.open({ storage: seen });
    await waitScreen(page, 'home');
    await addRunCard(page);
    await page.route('**/api/profile/asha/run', (r) => r.fulfill({ status: 400, contentType: 'application/json', body: '{"error":"Complete your profile first: <i>Your name</i>"}' }));
    assert.equal(await page.evaluate(() => start('run', { dry_run: true })), null);
    await waitToast(page, 'Complete your profile first');
    const line = '#tcard .report-line';
    assert.equal(await page.textContent(line), 'Didn\'t start: Complete your profile first: <i>Your name</i>Open your profile');
    await page.waitForTimeout(2500);
    assert.match(await page.textContent(line), /^Didn't start: /);
    await page.click(line + ' a.open-profile');
    await waitScreen(page, 'profile');
    await page.unroute('**/api/profile/asha/run');
    assert.notEqual(await page.evaluate(() => start('run', { dry_run: true })), null);
    await waitIdle(env);
    await page.waitForFunction((sel) => !document.querySelector(sel).textContent.includes('Didn\'t start'), line);
  });
});

test('questions of every kind are answered in the page and the run goes on; titles stay text', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha' });
    const evil = '<img src=x onerror="window.__pwned=1">';
    await env.ctl('/scripted', {
      jobs: [{ title: evil + ' Golang Developer', company: 'Acme <b>Labs</b>' }, { title: 'Golang Developer II', company: 'Beta' }],
      questions: [
        { kind: 'action', text: 'Solve the check in the browser window.' },
        { kind: 'confirm', text: 'Everything filled in.\nSubmit now?' },
        { text: 'Which of our two offices would you pick?', options: ['Kochi', 'Indore'] },
        { text: 'How many years of experience do you have in Rust?' },
        { text: 'Please describe in a few words why you would like to join our team and what you would bring' },
      ],
    });
    const page = await env.open({ storage: seen });
    page.on('dialog', (d) => d.accept());
    await waitScreen(page, 'home');
    await addRunCard(page);
    assert.notEqual(await page.evaluate(() => start('run', { dry_run: false })), null);

    const popup = async (head) => {
      await page.waitForFunction((h) => !document.getElementById('qPopup').hidden && document.getElementById('qHead').textContent === h, head, { timeout: 30000 });
    };
    await popup('Your help is needed in the browser window - the application is paused');
    const shownAt = Date.now();
    assert.equal(await page.textContent('#qJob'), evil + ' Golang Developer · Acme <b>Labs</b>');
    assert.equal(await page.textContent('#qSubmit'), 'Done - continue');
    assert.equal(await page.textContent('#qHint'), 'Switch to the Naukri browser window, do what is asked there, then come back and click "Done - continue".');
    // The same question across polls does not sound the alarm again; Escape does not close it.
    const bursts = await page.evaluate('modules.shell.alarm.bursts');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(2600);
    assert.equal(await page.evaluate('modules.shell.alarm.bursts'), bursts);
    assert.equal(await page.isVisible('#qPopup'), true);
    // ...but sounds again every 20 s while the question waits: a real 20 s, which a loaded
    // machine stretches, so the wait has room; and not much sooner (not at each poll).
    await page.waitForFunction((n) => modules.shell.alarm.bursts === n + 1, bursts, { timeout: 45000 });
    assert.ok(Date.now() - shownAt >= 18000, 'the alarm sounded again after ' + (Date.now() - shownAt) + ' ms');
    await shot(page, 'question-action-light-1280x800');
    await page.click('#qSubmit');
    await waitToast(page, 'Answer sent. The run continues.');

    await popup('Final check - nothing is sent until you click Submit application');
    assert.equal(await page.textContent('#qSubmit'), 'Submit application');
    assert.equal(await page.textContent('#qText'), 'Everything filled in.\nSubmit now?');
    assert.equal(await page.$eval('#qText', (t) => t.classList.contains('big')), true);
    await page.click('#qSubmit');

    await popup('Naukri is asking - the application is paused until you answer');
    assert.deepEqual(await page.$$eval('#qInput .qopt', (b) => b.map((x) => x.textContent)), ['Kochi', 'Indore']);
    if (!(await page.$('#qInput .qopt.on'))) {
      await page.click('#qSubmit');
      await waitToast(page, 'Type or pick an answer first, or click Skip this job.');
      assert.equal(await page.isVisible('#qPopup'), true);
    }
    assert.match(await page.textContent('#qHint'), /Pick one\. The app remembers it and answers this question by itself next time\.$/);
    await page.click('#qInput .qopt >> text=Indore');
    await page.click('#qSubmit');

    await page.waitForFunction(() => /years of experience/.test(document.getElementById('qText').textContent) && !document.getElementById('qPopup').hidden, null, { timeout: 30000 });
    const years = await page.$('#qInput input[type=number]');
    assert.ok(years, 'a number field for years');
    assert.equal(await years.getAttribute('placeholder'), 'Years, e.g. 3');
    assert.equal(await years.getAttribute('step'), '0.5');
    await page.waitForFunction(() => document.activeElement && document.activeElement.type === 'number');
    await years.fill('2');
    await page.keyboard.press('Enter');
    await waitToast(page, 'Answer sent. The run continues.');

    await page.waitForFunction(() => /join our team/.test(document.getElementById('qText').textContent) && !document.getElementById('qPopup').hidden, null, { timeout: 30000 });
    const box = await page.$('#qInput textarea');
    assert.ok(box, 'a five-line box for a long question');
    assert.equal(await box.getAttribute('maxlength'), '400');
    assert.equal(await box.getAttribute('placeholder'), 'Your answer');
    await page.waitForFunction(() => document.activeElement && document.activeElement.tagName === 'TEXTAREA');
    await page.keyboard.type('I like building services.');
    await page.keyboard.press('Enter');
    assert.equal(await page.isVisible('#qPopup'), true, 'Enter alone only breaks the line in the box');
    await page.keyboard.press('Control+Enter');
    await waitToast(page, 'Answer sent. The run continues.');

    // The second job: the remembered answers are not asked again; skip it at the first question.
    await popup('Your help is needed in the browser window - the application is paused');
    assert.equal(await page.textContent('#qJob'), 'Golang Developer II · Beta');
    await page.click('#qSkip');
    await waitToast(page, 'Skipped. The run continues.');

    await waitIdle(env, 60000);
    await page.waitForSelector('#qPopup', { state: 'hidden' });
    const log = await page.textContent('#tlog');
    assert.ok(log.includes(evil), 'the title is in the log as text');
    assert.equal(await page.$$eval('img', (i) => i.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    const answers = await env.api('GET', '/api/profile/asha/answers');
    assert.match(JSON.stringify(answers), /I like building services\./);
    assert.deepEqual(page.errors, []);
  });
});
