// Work lists against the real server and a seeded job store: Needs you, Close calls (filters,
// seen marks, the badge, I applied, Remove, Remove all), Company sites (Find company links, the
// job-site password, Done by you with Undo), and screenshots of the portal and list screens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync } from 'node:fs';
import path from 'node:path';
import { startEnv, waitToast, waitScreen, until, shot } from './lib/harness.mjs';
import { nextDialog, idle, text } from './lib/steps.mjs';
import { addJobs, stamp, browserFolderUsed } from './lib/store.mjs';

let env;
// Profiles are made before any page opens: the server's user list is cached for a while.
before(async () => {
  env = await startEnv();
  // The sealing key's folder must be this user's alone.
  chmodSync(path.join(path.dirname(env.home), 'share'), 0o700);
  for (const name of ['needs', 'cc', 'co', 'shots']) {
    await env.ctl('/profile', { name, connected: true, linkedin: true });
    browserFolderUsed(env, name);
  }
});
after(async () => {
  await env?.close();
});

const titles = (page, box) => page.$$eval(box + ' tbody tr .jobtitle', (n) => n.map((x) => x.textContent));
// Job addresses on the fake portal's host, which the server's open-job accepts.
const nk = (id, slug = 'job') => 'https://www.naukri.test/job-listings-' + slug + '-' + id;

let seq = 600000000100;
const id = () => String(seq++);

async function profileWithJobs(name, jobs) {
  await env.api('GET', '/api/profile/' + name + '/needs-you'); // creates the job store
  addJobs(env, name, jobs);
}

function closeCalls(n, kindReason, extra = {}) {
  return Array.from({ length: n }, (_, i) => ({
    status: 'skipped',
    reason: kindReason,
    score: 55,
    when: stamp(30 + i),
    ...extra,
    id: id(),
    title: (extra.title || 'Close') + ' ' + (i + 1),
    company: 'Co ' + i,
    url: nk(seq),
  }));
}

test('Needs you: only the portal\'s own rows without company sites; Open and Re-apply', async () => {
  const nkOwn = { id: id(), title: 'Backend Engineer <img src=x onerror=alert(1)>', company: 'Acme', status: 'needs_manual', reason: 'unanswered question: notice period', score: 71.6, when: stamp(10) };
  nkOwn.url = nk(nkOwn.id);
  const liOwn = { portal: 'linkedin', id: id(), title: 'Platform Engineer', company: 'Beta', status: 'needs_manual', reason: 'LinkedIn Easy Apply: a question needs you - finish by hand', score: 64, when: stamp(12) };
  liOwn.url = 'https://www.linkedin.com/jobs/view/' + liOwn.id;
  const site = { id: id(), title: 'Site Job', company: 'Gamma', status: 'needs_manual', reason: 'company site (boards.greenhouse.io): apply by hand', when: stamp(11), url: nk(seq) };
  await profileWithJobs('needs', [nkOwn, liOwn, site, { ...site, id: id(), portal: 'linkedin' }]);

  const page = await env.open({ storage: { profile: 'needs', seenHow: '1', world: 'naukri', tab: 'needs' } });
  await waitScreen(page, 'needs');
  await page.waitForSelector('#nd-list tbody tr');
  assert.equal(await text(page, '#nd-title'), 'Needs you - Naukri (1)');
  assert.deepEqual(await titles(page, '#nd-list'), [nkOwn.title]); // shown as text
  const cells = await page.$$eval('#nd-list tbody tr td', (t) => t.map((c) => c.textContent));
  assert.equal(cells[0], '72');
  assert.equal(cells[3], nkOwn.reason);
  assert.equal(cells[4], nkOwn.when.replace('T', ' ').slice(5, 16));

  const open = page.waitForRequest((r) => r.url().endsWith('/open-job'));
  await page.click('#nd-list button:text-is("Open")');
  assert.deepEqual((await open).postDataJSON(), { url: nkOwn.url });
  // The host passes the server's check and the profile's browser starts; the fake portal serves
  // plain http only, so the https page fails to load and the server's error is the toast.
  await waitToast(page, 'could not open the Naukri browser: ', 60000);

  // LinkedIn's list; its Re-apply shows the Naukri Apply & schedule screen.
  await page.evaluate(() => openWorld('linkedin'));
  await waitScreen(page, 'needs');
  await until(async () => (await text(page, '#nd-title')) === 'Needs you - LinkedIn (1)', 'the LinkedIn list');
  assert.deepEqual(await titles(page, '#nd-list'), ['Platform Engineer']);
  const asked = nextDialog(page);
  const re = page.waitForRequest((r) => r.url().endsWith('/reapply'));
  await page.click('#nd-list button:text-is("Re-apply")');
  assert.equal(await asked, 'Re-apply to Platform Engineer @ Beta now?');
  assert.deepEqual((await re).postDataJSON(), { job_id: liOwn.id });
  await waitScreen(page, 'live');
  await waitToast(page, 'Re-applying. Watch the status here.');
  await idle(env, page, 120000);
  assert.deepEqual(page.errors, []);
});

test('Close calls: filters, seen marks and the badge, I applied, Remove, Remove all, Undo', async () => {
  const score = closeCalls(1, 'score 55 < 60', { title: 'Score job' });
  const tag = closeCalls(1, "job's key skills require Rust (not in your key skills)", { title: 'Tag job' });
  const ai = closeCalls(5, 'AI: not a match for your resume / target roles - too junior', { title: 'AI job' });
  const li = closeCalls(2, 'score 58 < 60', { portal: 'linkedin', title: 'LI job' });
  await profileWithJobs('cc', [...score, ...tag, ...ai, ...li]);

  const page = await env.open({ storage: { profile: 'cc', seenHow: '1', world: 'naukri', tab: 'test' } });
  await waitScreen(page, 'test');
  const badge = '#subnavItems .close-badge';
  await page.waitForSelector(badge);
  assert.equal(await text(page, badge), '7');
  assert.equal(await page.getAttribute(badge, 'title'), '7 new close calls to review');

  await page.click('#subnavItems [data-screen="close"]');
  await waitScreen(page, 'close');
  await page.waitForSelector('#cc-list tbody tr');
  assert.equal(await text(page, '#cc-title'), 'Close calls - Naukri (7)');
  assert.deepEqual(await page.$$eval('#cc-chips .chip', (c) => c.map((x) => x.textContent)), ['All 7', 'Score 1', 'One skill tag 1', 'AI check 5']);
  assert.equal(await page.$$eval('#cc-list tbody tr.new', (t) => t.length), 7);
  assert.equal(await page.$$eval('#cc-list .pill-new', (t) => t.length), 7);
  await until(async () => !(await page.$(badge)), 'the badge cleared');

  // The filter's last row removed: back to All.
  await page.click('#cc-chips .chip:has-text("One skill tag")');
  assert.deepEqual(await titles(page, '#cc-list'), ['Tag job 1']);
  assert.equal(await text(page, '#cc-removeall'), 'Remove all "One skill tag" (1)');
  await page.click('#cc-list button:text-is("Remove")');
  await waitToast(page, 'Removed: Tag job 1 (Undo it under Company sites → Done by you)');
  await until(async () => (await titles(page, '#cc-list')).length === 6, 'the list reloaded');
  assert.match(await page.getAttribute('#cc-chips .chip:has-text("All")', 'class'), /\bon\b/);
  // Seen: nothing is new any more.
  assert.equal(await page.$$eval('#cc-list tbody tr.new', (t) => t.length), 0);

  // Remove all under "AI check" posts exactly its five ids.
  await page.click('#cc-chips .chip:has-text("AI check")');
  assert.equal(await text(page, '#cc-removeall'), 'Remove all "AI check" (5)');
  const asked = nextDialog(page);
  const req = page.waitForRequest((r) => r.url().endsWith('/mark-jobs'));
  await page.click('#cc-removeall');
  assert.equal(
    await asked,
    'Remove all 5 close calls "AI check"?\n0 of them are new since your last visit.\n\nDo this once you have looked through them. Nothing is applied to. You can put any of them back under Company sites → Done by you.'
  );
  const body = (await req).postDataJSON();
  assert.deepEqual(body, { portal: 'naukri', action: 'remove', ids: ai.map((j) => j.id) });
  await waitToast(page, 'Removed 5 close calls. Undo under Company sites → Done by you.');
  await until(async () => (await titles(page, '#cc-list')).length === 1, 'only the score row left');

  await page.click('#cc-list button:text-is("I applied")');
  await waitToast(page, 'Marked as applied by you: Score job 1 (Undo under Company sites → Done by you)');
  // The list reloads ("Loading…") before it shows its empty text.
  await until(async () => (await text(page, '#cc-list')) !== 'Loading…' && (await page.$('#cc-list p')) !== null, 'the reloaded list');
  assert.equal(await text(page, '#cc-list'), 'No close calls here - nothing good slipped through.');
  assert.equal(await page.isHidden('#cc-removeall'), true);

  // A close call that arrives later counts as new again.
  const later = closeCalls(1, 'score 56 < 60', { title: 'Later job', when: stamp(-1) });
  addJobs(env, 'cc', later);
  await page.click('#subnavItems [data-screen="needs"]');
  await until(async () => (await page.$(badge)) && (await text(page, badge)) === '1', 'the badge of the later row');
  assert.equal(await page.getAttribute(badge, 'title'), '1 new close call to review');
  await page.click('#subnavItems [data-screen="close"]');
  await page.waitForSelector('#cc-list tbody tr.new');
  assert.deepEqual(await titles(page, '#cc-list'), ['Later job 1']);
  assert.equal(await text(page, '#cc-list tr.new .pill-new'), 'New');

  // LinkedIn's close calls are its own, with its own seen mark; Apply anyway opens LinkedIn's screen.
  await page.evaluate(() => openWorld('linkedin'));
  await waitScreen(page, 'close');
  await until(async () => (await text(page, '#cc-title')) === 'Close calls - LinkedIn (2)', 'the LinkedIn close calls');
  assert.equal(await page.$$eval('#cc-list tbody tr.new', (t) => t.length), 2);
  const asked2 = nextDialog(page);
  await page.click('#cc-list tbody tr:first-child button:text-is("Apply anyway")');
  assert.equal(await asked2, 'Apply to LI job 1 @ Co 0 anyway?\n\nIt was skipped because: Score 58 - just under your cutoff of 60');
  await waitScreen(page, 'lilive');
  await waitToast(page, 'Applying. Watch the status here.');
  await idle(env, page, 120000);

  // Done by you: the removed and the applied ones; Undo puts one back.
  await page.evaluate(() => openWorld('company'));
  await waitScreen(page, 'company');
  await page.waitForSelector('#co-done-card:not([hidden]) tbody tr');
  assert.equal(await text(page, '#co-done-title'), 'Done by you (7)');
  const what = await page.$$eval('#co-done tbody tr', (t) => t.map((r) => r.cells[0].querySelector('.jobtitle').textContent + ': ' + r.cells[2].textContent));
  assert.ok(what.includes('Score job 1: Applied by you'));
  assert.ok(what.includes('Tag job 1: Removed'));
  await page.click('#co-done tr:has-text("Score job 1") button:text-is("Undo")');
  await waitToast(page, 'Back in Waiting for you: Score job 1');
  await until(async () => (await text(page, '#co-done-title')) === 'Done by you (6)', 'the undone row gone');
  await page.evaluate(() => openWorld('naukri'));
  await page.evaluate(() => show('close'));
  await until(async () => (await titles(page, '#cc-list')).includes('Score job 1'), 'the row back in Close calls');
  assert.deepEqual(page.errors, []);
});

test('Company sites: both portals, links, copy, Find company links, the job-site password', async () => {
  const [fakeID] = (await env.ctl('/naukri/jobs', { n: 1, type: 'company_site', title: 'Data Engineer', company: 'Delta' })).ids;
  const known = { id: id(), title: 'Known Link', company: 'Gamma', status: 'needs_manual', reason: 'company site (boards.greenhouse.io): apply by hand', when: stamp(3), company_url: 'https://www.boards.example.com/acme/jobs/1' };
  known.url = nk(known.id);
  const bad = { id: id(), title: 'Odd Link', company: 'Kappa', status: 'needs_manual', reason: 'company site (x): apply by hand', when: stamp(4), company_url: 'javascript:alert(1)', url: nk(seq) };
  const missing = { id: fakeID, title: 'Data Engineer', company: 'Delta', status: 'needs_manual', reason: 'company site: apply by hand', when: stamp(5), url: 'http://www.naukri.test/job-listings-data-engineer-' + fakeID };
  const liSite = { portal: 'linkedin', id: id(), title: 'LI Site', company: 'Eta', status: 'needs_manual', reason: 'company site (jobs.lever.co): apply by hand', when: stamp(6), url: 'https://www.linkedin.com/jobs/view/1' };
  await profileWithJobs('co', [known, bad, missing, liSite]);

  const page = await env.open({ storage: { profile: 'co', seenHow: '1', world: 'company', tab: 'company' } });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(env.url).origin });
  await waitScreen(page, 'company');
  await page.waitForSelector('#co-wait tbody tr');
  assert.equal(await text(page, '#co-wait-title'), 'Waiting for you (4)');
  assert.deepEqual((await titles(page, '#co-wait')).sort(), ['Data Engineer', 'Known Link', 'LI Site', 'Odd Link']);
  assert.match(await text(page, '#co-tools'), /^Find company links \(1\) ?Opens each job's Naukri page once/);
  assert.ok(await page.$('#co-tools button svg'), 'the globe is drawn by the page');

  // The known link: short name, full address as tooltip, opened through /api/open.
  const link = page.locator('#co-wait tr:has-text("Known Link") a');
  assert.equal(await link.textContent(), 'boards.example.com ↗');
  assert.equal(await link.getAttribute('title'), known.company_url);
  await page.route('**/api/open', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true}' }));
  const opened = page.waitForRequest((r) => r.url().endsWith('/api/open'));
  await link.click();
  assert.deepEqual((await opened).postDataJSON(), { url: known.company_url });
  // A javascript: address is never a link.
  assert.equal(await page.$('#co-wait tr:has-text("Odd Link") a'), null);

  await page.click('#co-wait tr:has-text("Known Link") button.copy');
  await waitToast(page, 'Company apply link copied');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), known.company_url);
  assert.equal(await text(page, '#co-wait tr:has-text("Known Link") button.copy'), '✓');
  await page.click('#co-wait tr:has-text("LI Site") button.copy');
  await waitToast(page, 'Company link not known yet - copied the Naukri link');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), liSite.url);

  // Find company links reads the fake job page and the row gets its link.
  await page.click('#co-tools button');
  await waitToast(page, 'Finding company links - watch the log below.');
  await until(async () => (await text(page, '#co-tools')) === '', 'the tool gone after the search', 60000, 250);
  const found = await page.locator('#co-wait tr:has-text("Data Engineer") a').getAttribute('title');
  assert.match(found, /^https:\/\//);
  await until(async () => /Data Engineer @ Delta -> https:/.test(await page.textContent('#tab-company .log')), 'the log line of the link');
  await idle(env, page);

  // Apply on company site.
  const asked = nextDialog(page, false);
  await page.click('#co-wait tr:has-text("Known Link") button:text-is("Apply on company site")');
  assert.equal(await asked, 'Apply to Known Link @ Gamma on the company site now? Stay near the PC - the alarm will call you.');

  // The job-site password card.
  assert.equal(await text(page, '#co-login h3'), 'Job-site login for co (optional)');
  assert.equal(await page.getAttribute('#co-login input', 'type'), 'password');
  await page.fill('#co-login input', 'pa55-word');
  await page.click('#co-login button:text-is("Save password")');
  await waitToast(page, 'Saved (encrypted).');
  await until(async () => (await text(page, '#co-login h3')) === 'Job-site login: saved for co', 'the saved card');
  assert.ok(!(await page.content()).includes('pa55-word'));
  const asked2 = nextDialog(page);
  await page.click('#co-login button:text-is("Remove saved password")');
  assert.equal(await asked2, 'Remove the job-site password saved for co?');
  await waitToast(page, 'Removed.');
  await until(async () => (await text(page, '#co-login h3')) === 'Job-site login for co (optional)', 'the empty card');

  // I applied from the waiting list moves the job to Done by you.
  await page.click('#co-wait tr:has-text("Known Link") button:text-is("I applied")');
  await waitToast(page, 'Marked as applied by you: Known Link');
  await page.waitForSelector('#co-done-card:not([hidden])');
  assert.match(await text(page, '#co-done'), /Known Link.*Applied by you/);
  assert.deepEqual(page.errors, []);
});

test('Screenshots of the portal and list screens', async () => {
  const mk = (n, o) => closeCalls(n, o.reason, o);
  await profileWithJobs('shots', [
    ...mk(2, { reason: 'score 55 < 60', title: 'Senior Backend Engineer (Golang, Kubernetes, distributed systems) - Bengaluru / Remote' }),
    ...mk(1, { reason: 'AI: not a match for your resume / target roles - the role is mostly frontend work', title: 'Full Stack Developer' }),
    { id: id(), title: 'Staff Software Engineer, Payments Platform and Reliability', company: 'A very long company name Private Limited', status: 'needs_manual', reason: 'unanswered question: What is your expected CTC for this role, in lakhs per annum, including variable pay?', score: 66, when: stamp(20), url: nk(seq) },
    { id: id(), title: 'Data Engineer', company: 'Delta', status: 'needs_manual', reason: 'company site (boards.greenhouse.io): apply by hand', when: stamp(21), url: nk(seq), company_url: 'https://boards.greenhouse.io/delta/jobs/123456' },
  ]);
  const screens = [
    ['naukri', 'connect'], ['naukri', 'test'], ['naukri', 'live'], ['naukri', 'needs'], ['naukri', 'close'],
    ['linkedin', 'liconnect'], ['linkedin', 'litest'], ['linkedin', 'lilive'], ['company', 'company'],
  ];
  for (const [w, h, dark] of [[900, 600, false], [900, 600, true], [1280, 800, false], [1280, 800, true]].map(([a, b, c]) => [a, b, c])) {
    const page = await env.open({ width: w, height: h, dark, storage: { profile: 'shots', seenHow: '1' } });
    await page.waitForFunction(() => S.prof);
    for (const [world, screen] of screens) {
      await page.evaluate(([wd, s]) => { S.world = wd; show(s); }, [world, screen]);
      await waitScreen(page, screen);
      await page.waitForTimeout(400);
      // Wide tables scroll inside their card, never the page sideways.
      const over = await page.evaluate(() => document.getElementById('content').scrollWidth - document.getElementById('content').clientWidth);
      assert.ok(over <= 1, screen + ' at ' + w + ' scrolls sideways by ' + over);
      await shot(page, 'page3-' + screen + '-' + (dark ? 'dark' : 'light') + '-' + w);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});
