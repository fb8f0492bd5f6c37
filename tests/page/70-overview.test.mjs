// Reports, open questions, remembered answers with the AI card, Home and the help screens,
// against the real control server. The job store is a real SQLite file: the server creates it,
// the sqlite3 shell adds the rows a run would have left (questions, answers of each source).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startEnv, waitScreen, waitToast, shot, until, waitIdle } from './lib/harness.mjs';

let env;
const ID = 'asha';
const EVIL = '<img src=x onerror="window.__pwned=1">';

function sql(script) {
  execFileSync('sqlite3', [path.join(env.home, 'profiles', ID, 'jobs.sqlite3')], { input: script });
}
const q = (s) => (s === null ? 'NULL' : "'" + String(s).replace(/'/g, "''") + "'");

// A run report in the report writer's shape: a "Needs you" heading and its table, the reason
// last; one Naukri job that can be re-applied to and one for the company's own site.
function report(title) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head><body>
<h1>${title}</h1>
<h2>Needs you <small>(2)</small></h2>
<div class="scroll"><table><thead><tr><th>Score</th><th>Role</th><th>Reason</th></tr></thead><tbody>
<tr><td>71</td><td><a href="https://www.naukri.com/job-listings-golang-developer-acme-bengaluru-5-to-8-years-123456789012">Golang Developer</a></td><td>unanswered question: notice</td></tr>
<tr><td>66</td><td><a href="https://www.naukri.com/job-listings-go-engineer-beta-bengaluru-3-to-6-years-223456789012">Go Engineer</a></td><td>company site (beta.example) - apply by hand</td></tr>
</tbody></table></div>
</body></html>`;
}

const REPORTS = ['2026-01-05_0930.html', '2026-01-05_1010_test.html', '2026-01-06_0800_linkedin_test.html'];

before(async () => {
  env = await startEnv();
  await env.ctl('/profile', { name: ID });
  await env.api('GET', '/api/profile/' + ID); // creates the job store
  const dir = path.join(env.home, 'profiles', ID, 'reports');
  mkdirSync(dir, { recursive: true });
  for (const f of REPORTS) writeFileSync(path.join(dir, f), report(f));
  const now = '2026-01-06T08:30:00';
  const answers = [
    ['k-relocate', 'Are you willing to relocate?', '["Yes","No"]', 'Yes', 'you', 'choice', 4, 0],
    ['k-shift', 'Which shift do you prefer?', '["Day","Night"]', 'Rotational', 'ai', 'choice', 2, 2],
    ['k-notice', 'Notice period in days', null, '30', 'rules', 'number', 7, 0],
    ['k-evil', EVIL + ' Why us?', null, EVIL, 'you', 'text', 1, 0],
  ];
  sql(answers.map((a) => `INSERT INTO answers (qkey, question, options, answer, source, kind, used, rejected, last_job, first_seen, last_seen)
VALUES (${a.slice(0, 6).map(q).join(', ')}, ${a[6]}, ${a[7]}, '123456789012', ${q(now)}, ${q(now)});`).join('\n') + `
INSERT INTO unanswered (question, count, first_seen, last_seen) VALUES ('What is your current CTC in lakhs?', 3, ${q(now)}, ${q(now)});
INSERT INTO unanswered (question, count, first_seen, last_seen) VALUES ('Do you have a valid passport?', 1, ${q(now)}, ${q(now)});
INSERT INTO jobs (job_id, portal, title, company, status, reason, first_seen, last_seen)
VALUES ('323456789012', 'naukri', 'Platform Engineer', 'Gamma', 'needs_manual', 'company site (gamma.example) - apply by hand', ${q(now)}, strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'));
`);
});

after(async () => {
  if (env) await env.close();
});

// A page on one screen of a world.
async function openOn(tab, world, opts = {}) {
  const page = await env.open(Object.assign({ storage: { seenHow: '1', profile: ID, tab, world } }, opts));
  page.on('dialog', (d) => d.accept());
  await waitScreen(page, tab);
  return page;
}

test('screens light and dark at 900x600 and 1280x800', async () => {
  const screens = [['home', 'home'], ['how', 'you'], ['tips', 'you'], ['more', 'more'], ['reports', 'naukri'],
    ['questions', 'you'], ['answers', 'you']];
  for (const [w, h] of [[900, 600], [1280, 800]]) {
    for (const dark of [false, true]) {
      const page = await openOn('home', 'home', { width: w, height: h, dark });
      for (const [tab, world] of screens) {
        await page.evaluate(([t, wd]) => { S.world = wd; show(t); }, [tab, world]);
        await waitScreen(page, tab);
        await page.waitForFunction(() => !document.querySelector('.screen:not([hidden]) .loading:not([hidden])'));
        if (tab === 'reports') await page.waitForFunction(() => document.getElementById('repFrame').contentDocument?.querySelector('button'));
        await shot(page, `${tab}-${dark ? 'dark' : 'light'}-${w}x${h}`);
      }
      // The report frame fills the height left in the window.
      await page.evaluate(() => show('reports'));
      await page.waitForFunction(() => {
        const gap = window.innerHeight - document.getElementById('repFrame').getBoundingClientRect().bottom;
        return gap >= 0 && gap <= 40;
      }, null, { timeout: 5000 });
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  }
});

const texts = (page, sel) => page.$$eval(sel, (n) => n.map((x) => x.textContent));

test('reports: listed by portal, shown in the frame with Re-apply, opened in the browser', async () => {
  await env.ctl('/scripted', { jobs: [] });
  const page = await openOn('reports', 'naukri');
  await page.waitForFunction(() => document.querySelectorAll('#repList option').length === 2);
  assert.deepEqual(await texts(page, '#repList option'), ['2026-01-05 1010  (test run)', '2026-01-05 0930']);
  assert.equal(await page.$eval('#repPortal', (s) => s.value + (s.disabled ? ' locked' : '')), 'naukri locked');
  assert.equal(await page.getAttribute('#repFrame', 'src'), `/reports/${ID}/2026-01-05_1010_test.html?t=${env.token}`);

  // The served page's script adds Re-apply to the Naukri row only; it starts a run and the page
  // switches to the live-run screen.
  const frame = page.frameLocator('#repFrame');
  await frame.locator('button:text("Re-apply")').waitFor();
  assert.equal(await frame.locator('button').count(), 1);
  await frame.locator('button:text("Re-apply")').click();
  await waitToast(page, 'Re-applying. Watch the status here.');
  await waitScreen(page, 'live');
  await waitIdle(env);

  // A portal world keeps Reports, filtered to it.
  await page.evaluate(() => { show('reports'); openWorld('linkedin'); });
  await page.waitForFunction(() => document.getElementById('repPortal').value === 'linkedin' &&
    document.querySelectorAll('#repList option').length === 1 && document.getElementById('repList').value);
  assert.deepEqual(await texts(page, '#repList option'), ['2026-01-06 0800_linkedin  (test run)']);

  let opened = null;
  await page.route('**/api/open', async (route) => {
    opened = JSON.parse(route.request().postData()).url;
    await route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"no browser here"}' });
  });
  await page.click('#repOpen');
  await waitToast(page, 'no browser here');
  const u = new URL(opened);
  assert.equal(u.origin, new URL(env.url).origin);
  assert.equal(u.pathname + u.search, `/reports/${ID}/2026-01-06_0800_linkedin_test.html?t=${env.token}`);

  // The run view's report link selects its file.
  await page.evaluate(() => { openWorld('naukri'); modules.shell.openReport('2026-01-05_0930.html'); });
  await page.waitForFunction(() => document.getElementById('repList').value === '2026-01-05_0930.html' &&
    document.getElementById('repFrame').getAttribute('src').includes('2026-01-05_0930.html'));
  // A LinkedIn report opens the LinkedIn world, whose filter lists it.
  await page.evaluate(() => modules.shell.openReport('2026-01-06_0800_linkedin_test.html'));
  await page.waitForFunction(() => S.world === 'linkedin' && document.getElementById('repList').value === '2026-01-06_0800_linkedin_test.html');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('questions: key words, answered, dismissed, drafts kept over a reload', async () => {
  const page = await openOn('questions', 'you');
  const cases = [
    ['What is your current CTC in lakhs?', 'current ctc lakhs'],
    ['Please rate your C++, C# and Node.js skills (1-5)', 'rate c++ c# node.js'],
    ['Do you have a valid passport?', 'valid passport'],
    ['How many', ''],
  ];
  for (const [question, words] of cases) assert.equal(await page.evaluate((x) => modules.overview.questionKeyWords(x), question), words, question);

  await page.waitForFunction(() => document.querySelectorAll('#qsList .ov-question').length === 2);
  assert.deepEqual(await texts(page, '#qsList .ov-qtext'), ['What is your current CTC in lakhs? · asked 3×', 'Do you have a valid passport? · asked 1×']);
  const card = (n) => `#qsList .ov-question:nth-child(${n})`;
  assert.equal(await page.inputValue(card(1) + ' input >> nth=0'), 'current ctc lakhs');
  assert.equal(await page.getAttribute(card(1) + ' input >> nth=1', 'placeholder'), 'Yes / No / a number / text');

  await page.fill(card(2) + ' input >> nth=1', 'Yes');
  await page.fill(card(1) + ' input >> nth=1', '12');
  await page.click(card(1) + ' button:text("Save answer")');
  await waitToast(page, 'Saved. Jobs that asked this will be retried.');
  await page.waitForFunction(() => document.querySelectorAll('#qsList .ov-question').length === 1 && S.prof.unanswered === 1);
  assert.equal(await page.inputValue(card(1) + ' input >> nth=1'), 'Yes', 'the unsaved answer of the other card survives');
  const prof = await env.api('GET', '/api/profile/' + ID);
  assert.ok(prof.profile.answers.custom.some((r) => r.answer === '12' && r.match[0] === 'current ctc lakhs'));

  // A failed dismissal shows nothing and keeps the list; a good one empties it.
  await page.route('**/dismiss', (r) => r.abort());
  await page.evaluate(() => { document.getElementById('toast').hidden = true; });
  await page.click(card(1) + ' button:text("Never answer this")');
  await page.waitForTimeout(400);
  assert.equal(await page.isVisible('#toast'), false);
  assert.equal(await page.locator('#qsList .ov-question').count(), 1);
  await page.unroute('**/dismiss');
  await page.click(card(1) + ' button:text("Never answer this")');
  await page.waitForFunction(() => document.getElementById('qsList').textContent === 'Nothing waiting. New questions appear here after live runs.');
  assert.deepEqual(await env.api('GET', `/api/profile/${ID}/unanswered`), []);
  await page.waitForFunction(() => S.prof.unanswered === 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('answers: sources, filters, an answer missing from its options, edits kept, saved and forgotten', async () => {
  const page = await openOn('answers', 'you');
  const row = (k) => `#ansList tr[data-key="${k}"]`;
  await page.waitForSelector(row('k-shift'));
  const cells = (k) => texts(page, row(k) + ' td');
  assert.deepEqual((await cells('k-shift')).slice(0, 1), ['Which shift do you prefer?Choices: Day | NightNaukri did not accept an application after this answer - check it']);
  assert.deepEqual(await texts(page, row('k-shift') + ' option'), ['Day', 'Night', 'Rotational']);
  assert.equal(await page.inputValue(row('k-shift') + ' select'), 'Rotational');
  assert.deepEqual((await cells('k-shift')).slice(2, 4), ['AI', '2×']);
  assert.deepEqual((await cells('k-notice')).slice(2, 4), ['From profile', '7×']);
  assert.deepEqual((await cells('k-relocate')).slice(2, 4), ['You', '4×']);
  assert.equal(await page.inputValue(row('k-notice') + ' input'), '30');
  assert.equal(await page.getAttribute(row('k-relocate') + ' button >> nth=1', 'title'), 'Forget this answer');
  assert.equal(await page.textContent(row('k-evil') + ' td'), EVIL + ' Why us?');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  const shown = () => page.$$eval('#ansList tr[data-key]', (r) => r.map((x) => x.dataset.key).sort());
  const gets = () => page.requests.filter((r) => r === `GET /api/profile/${ID}/answers`).length;
  const fetched = gets();
  await page.fill(row('k-notice') + ' input', '45');
  for (const [filter, search, want] of [
    ['rejected', '', ['k-shift']], ['you', '', ['k-evil', 'k-relocate']], ['rules', '', ['k-notice']],
    ['ai', '', ['k-shift']], ['', 'NOTICE', ['k-notice']], ['', 'rotational', ['k-shift']], ['', '', ['k-evil', 'k-notice', 'k-relocate', 'k-shift']],
  ]) {
    await page.selectOption('#ansFilter', filter);
    await page.fill('#ansSearch', search);
    assert.deepEqual(await shown(), want, filter + '/' + search);
  }
  await page.fill('#ansSearch', 'zzz');
  assert.equal(await page.textContent('#ansList'), 'Nothing matches.');
  await page.fill('#ansSearch', '');
  assert.equal(await page.inputValue(row('k-notice') + ' input'), '45', 'an unsaved edit survives the redraws');
  assert.equal(gets(), fetched, 'search and filter redraw without fetching');

  await page.click(row('k-notice') + ' button:text("Save")');
  await waitToast(page, 'Saved. This answer is now yours and is used from now on.');
  await page.selectOption(row('k-shift') + ' select', 'Night');
  await page.click(row('k-shift') + ' button:text("Save")');
  await until(async () => (await env.api('GET', `/api/profile/${ID}/answers`)).find((a) => a.key === 'k-shift').answer === 'Night', 'the choice saved');
  const stored = await env.api('GET', `/api/profile/${ID}/answers`);
  assert.equal(stored.find((a) => a.key === 'k-notice').answer, '45');

  await page.fill(row('k-evil') + ' input', '  ');
  await page.click(row('k-evil') + ' button:text("Save")');
  await waitToast(page, 'Type an answer, or delete it');

  await page.click(row('k-relocate') + ' button:text("×")');
  await page.waitForSelector(row('k-relocate'), { state: 'detached' });
  assert.ok(!(await env.api('GET', `/api/profile/${ID}/answers`)).some((a) => a.key === 'k-relocate'));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('AI key: refused, saved, never shown, removed', async () => {
  const GOOD = 'sk-proj-GoodKey0123456789abcdefABCDEF';
  const BAD = 'sk-proj-BadKey0123456789abcdefABCDEFG';
  await env.ctl('/chat/key', { key: GOOD, models: ['gpt-4.1-mini', 'gpt-4.1'] });
  const page = await openOn('answers', 'you');
  await page.waitForFunction(() => document.querySelector('#aiCard h3')?.textContent === 'AI help (optional)');
  const field = '#aiCard input';
  assert.deepEqual(await page.$eval(field, (i) => [i.type, i.autocomplete, i.placeholder]), ['password', 'off', 'sk-…']);

  await page.fill(field, BAD);
  await page.click('#aiCard button');
  await page.waitForFunction(() => document.querySelector('#aiCard button').textContent === 'Save key' && !document.querySelector('#aiCard button').disabled);
  assert.ok(!(await page.textContent('#toast')).includes(BAD), 'the refusal does not show the key');
  assert.equal((await env.api('GET', '/api/ai')).set, false);

  await page.fill(field, GOOD);
  // Held back a little, so the checking label can be seen.
  await page.route('**/api/ai', async (r) => {
    if (r.request().method() === 'POST') await new Promise((res) => setTimeout(res, 300));
    await r.continue();
  });
  const label = page.waitForFunction(() => document.querySelector('#aiCard button')?.textContent === 'Checking with OpenAI...');
  await page.click('#aiCard button');
  await label;
  const t = await waitToast(page, 'Key saved. AI help is on (');
  assert.match(t, /^Key saved\. AI help is on \(gpt-[^)]+\)\.$/);
  await page.waitForFunction(() => document.querySelector('#aiCard h3').textContent.endsWith('AI help: on'));
  assert.equal(await page.$(field), null);
  const html = await page.content();
  assert.ok(!html.includes(GOOD) && !html.includes('GoodKey'), 'the key is nowhere in the page');
  assert.equal((await env.api('GET', '/api/ai')).set, true);

  await page.click('#aiCard button:text("Remove key and turn AI off")');
  await waitToast(page, 'Key removed. AI help is off.');
  await page.waitForFunction(() => document.querySelector('#aiCard h3').textContent === 'AI help (optional)');
  assert.equal((await env.api('GET', '/api/ai')).set, false);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('home cards, their failures as 0, and the help screens', async () => {
  const cardOf = (page, world) => page.$eval(`#homeCards [data-world="${world}"]`, (c) => ({
    state: c.querySelector('.ov-state').textContent,
    good: c.querySelector('.ov-state').classList.contains('good'),
    figures: [...c.querySelectorAll('.ov-fig')].map((f) => f.querySelector('b').textContent + ' ' + f.querySelector('span').textContent),
    line: c.querySelector('.ov-line')?.textContent || '',
  }));
  const KEY = 'sk-proj-HomeKey0123456789abcdefABCDEF';
  await env.ctl('/chat/key', { key: KEY });
  await env.api('POST', '/api/ai', { key: KEY });
  const unanswered = (await env.api('GET', `/api/profile/${ID}/unanswered`)).length;

  const page = await openOn('home', 'home');
  await page.waitForSelector('#homeCards [data-world="you"]');
  assert.deepEqual(await cardOf(page, 'naukri'), { state: 'Connected', good: true, figures: ['0/20 today', '0 this week', '0 all time', '1 need you'], line: '' });
  assert.deepEqual(await cardOf(page, 'linkedin'), { state: 'Not connected yet', good: false, figures: ['0/10 today', '0 this week', '0 all time', '0 need you'], line: '' });
  assert.deepEqual(await cardOf(page, 'company'), { state: 'AI on - add your job-site login', good: true, figures: ['1 waiting for you'], line: '' });
  assert.deepEqual(await cardOf(page, 'you'), { state: 'Profile complete', good: true, figures: [unanswered + ' questions', 'On AI help'], line: 'Automatic runs: off' });
  // Start-up asks for Home's replies beside the user list and the profile, each once; the
  // replies asked for at start-up serve that first draw only: a later visit asks again.
  const home = ['/api/profiles', `/api/profile/${ID}`, `/api/profile/${ID}/needs-you`, `/api/profile/${ID}/sitelogin`, '/api/ai'].map((p) => 'GET ' + p);
  const apiGets = () => page.requests.filter((r) => r.startsWith('GET /api/') && !r.startsWith('GET /api/activity'));
  assert.deepEqual(apiGets().slice(0, 5).sort(), [...home].sort());
  for (const r of home) assert.equal(apiGets().filter((x) => x === r).length, 1, r + ' once at start-up');
  await env.api('POST', `/api/profile/${ID}/sitelogin`, { password: 'Hunter2-company' });
  await page.evaluate(() => { S.world = 'naukri'; show('needs'); });
  await waitScreen(page, 'needs');
  await page.evaluate(() => openWorld('home'));
  await page.waitForFunction(() => document.querySelector('#homeCards [data-world="company"] .ov-state')?.textContent === 'AI on, job-site login saved');
  assert.equal(apiGets().filter((x) => x === `GET /api/profile/${ID}/sitelogin`).length, 2);
  await env.api('DELETE', `/api/profile/${ID}/sitelogin`);
  await page.click('#homeCards [data-world="linkedin"] button:text("Open LinkedIn")');
  await waitScreen(page, 'liconnect');
  await page.context().close();

  // Unreadable figures count as 0 and "not set".
  await env.api('DELETE', '/api/ai');
  const failing = await env.open({ storage: { seenHow: '1', profile: ID, tab: 'home', world: 'home' } });
  await failing.waitForSelector('#homeCards [data-world="you"]'); // start-up's own draw, from replies asked for before the route
  await failing.route(/needs-you|sitelogin|\/api\/ai$/, (r) => r.abort());
  await failing.evaluate(() => show('home'));
  await failing.waitForFunction(() => document.querySelector('#homeCards [data-world="company"]') && !document.querySelector('#homeLoading:not([hidden])'));
  assert.deepEqual(await cardOf(failing, 'company'), { state: 'Needs an OpenAI key (Answers & AI)', good: false, figures: ['0 waiting for you'], line: '' });

  // How it works: the nine steps and the company-site step; its buttons; Get more calls; More job sites.
  await failing.evaluate(() => show('how'));
  assert.deepEqual(await texts(failing, '#tab-how .ov-num'), ['1', '2', '3', '4', '5', '6', '7', '↗', '8', '9']);
  await failing.click('#howAnswers');
  await waitScreen(failing, 'answers');
  await failing.evaluate(() => show('tips'));
  assert.deepEqual(await texts(failing, '#tab-tips h3'), ['Automated', 'Your part (10 minutes, big impact)']);
  await failing.evaluate(() => show('more'));
  assert.deepEqual(await texts(failing, '#moreSites h3'), ['Indeed', 'Foundit (Monster)', 'Instahyre', 'Hirist / iimjobs', 'Wellfound', 'Cutshort']);
  assert.deepEqual(new Set(await texts(failing, '#moreSites .ov-soon')), new Set(['Coming later - it will get its own space here']));
  // Without a profile the buttons of How it works open the welcome screen.
  await failing.evaluate(() => { S.profile = null; show('how'); });
  await failing.click('#howReports');
  await waitScreen(failing, 'new');
  assert.deepEqual(failing.errors, []);
  await failing.context().close();
});
