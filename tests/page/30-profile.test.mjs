// The profile screens: the welcome screen, the profile form (chips, numbers, the notice rule,
// marks, autosave against the server's own writes), job types with keyword counts and AI
// suggestions, and the years per skill read by the AI (fake chat service).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync } from 'node:fs';
import path from 'node:path';
import { waitScreen, waitToast, shot, until } from './lib/harness.mjs';
import { withEnv } from './lib/shell.mjs';

const seen = { seenHow: '1' };

const RESUME = `Asha Rao
asha.rao@example.com | +91 98765 43210
Senior Platform Engineer

Skills
Go, Kubernetes, Docker, Terraform, Helm

Experience
Platform Engineer, Acme Ltd, 2019 - 2025
`;

const hasClass = (page, sel, cls) => page.$eval(sel, (e, c) => e.classList.contains(c), cls);
const profileOf = async (env, id) => (await env.api('GET', '/api/profile/' + id)).profile;

// Opens the page and shows the profile screen once the profile has loaded.
async function openProfile(env, opts = {}) {
  const page = await env.open({ ...opts, storage: { ...seen, profile: 'asha' } });
  await toProfile(page);
  return page;
}
async function toProfile(page) {
  await page.waitForFunction(() => S.prof && modules.profile.drawnFor() === S.profile);
  await page.evaluate(() => show('profile'));
  await waitScreen(page, 'profile');
}

// Waits for the autosave that follows an edit.
async function autosaved(page) {
  await page.waitForFunction(() => document.getElementById('pfSaveMsg').textContent.startsWith('Saved automatically'));
}

// Types into a chip box's small input.
const chipInput = (page, pathKey) => page.locator(`[data-path="${pathKey}"] + .chipbox .chip-in`);
const chipTexts = (page, pathKey) =>
  page.$$eval(`[data-path="${pathKey}"] + .chipbox .chip`, (cs) => cs.map((c) => c.firstChild.nodeValue));

function localDay(offsetDays) {
  const d = new Date();
  d.setDate(d.getDate() + offsetDays);
  const p = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
}

test('a first start creates a user from a resume', async () => {
  await withEnv(async (env) => {
    const page = await env.open({ storage: seen });
    await waitScreen(page, 'new');
    // Over 5 MB is refused in the page, with the server's words; the name can still be typed.
    await page.setInputFiles('#newResume', { name: 'big.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(5242881, 65) });
    await page.waitForFunction(() => document.getElementById('newNote').textContent === 'upload too large (max 5 MB) You can still type your name above.');
    assert.ok(!page.requests.some((r) => r.includes('/api/resume/peek')));

    await page.setInputFiles('#newResume', { name: 'cv.txt', mimeType: 'text/plain', buffer: Buffer.from(RESUME) });
    await page.waitForFunction(() => document.getElementById('newNote').textContent.startsWith('From your resume: '));
    assert.equal(await page.textContent('#newNote'), 'From your resume: Asha Rao · asha.rao@example.com');
    assert.equal(await page.inputValue('#newName'), 'Asha');

    await page.click('#newCreate');
    const t = await waitToast(page, 'Profile created for ');
    assert.equal(t, 'Profile created for Asha (asha.rao@example.com). Now connect Naukri: your details will be filled in from your Naukri profile.');
    await waitScreen(page, 'connect');
    const id = await page.evaluate(() => S.profile);
    const p = await profileOf(env, id);
    assert.equal(p.user.resume, 'resume.txt');
    assert.equal(p.user.email, 'asha.rao@example.com');
    assert.equal(await page.evaluate(() => localStorage.getItem('profile')), id);
    assert.deepEqual(page.errors, []);
  });
});

test('the profile form: chips, cleared numbers, the notice rule, marks, Naukri differences and the autosave', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha' });
    const p0 = await profileOf(env, 'asha');
    p0.imported_fields = ['user.headline', 'user.current_city'];
    p0.user.headline = 'Go engineer';
    await env.api('PUT', '/api/profile/asha', p0);
    // A snapshot whose headline and city differ: one pushable row, one to change on Naukri.
    appendFileSync(path.join(env.home, 'profiles/asha/profile.yaml'),
      'naukri_snapshot:\n  fetched_at: "2026-01-05 10:00"\n  headline: Old headline\n  city: Mumbai\n  key_skills: [Go, Kubernetes, Microservices]\n  experience_years: 5\n  current_ctc_lpa: 12\n  expected_ctc_lpa: 18\n');

    const page = await openProfile(env);
    await page.waitForSelector('[data-path="user.headline"].pf-imported');
    assert.equal(await page.isVisible('#pfImportedNote'), true);
    assert.equal(await hasClass(page, '[data-path="user.current_city"]', 'pf-imported'), true);

    // Not yet on Naukri: nothing ticked is refused.
    await page.waitForSelector('#pfChanges h3');
    assert.equal(await page.textContent('#pfChanges h3'), 'Not yet on Naukri (2)');
    assert.match(await page.textContent('#pfChanges tbody'), /Current city.*Mumbai.*Bengaluru.*\(update on Naukri\)/);
    await shot(page, 'profile-changes-light-1280');
    for (const box of await page.$$('#pfChanges input[data-field]')) await box.uncheck();
    await page.click('#pfChanges button:has-text("Save to Naukri")');
    await waitToast(page, 'Tick at least one change');

    // Chips: Enter, comma, a pasted list, the same item in another case, Backspace.
    const skills = chipInput(page, 'user.key_skills');
    await skills.fill('go');
    await skills.press('Enter');
    await skills.fill('Docker');
    await skills.press(',');
    await skills.evaluate((inp) => {
      const dt = new DataTransfer();
      dt.setData('text/plain', 'AWS, Terraform\nHelm');
      inp.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    });
    assert.deepEqual(await chipTexts(page, 'user.key_skills'), ['Go', 'Kubernetes', 'Microservices', 'Docker', 'AWS', 'Terraform', 'Helm']);
    await skills.press('Backspace');
    await page.click('[data-path="user.key_skills"] + .chipbox .chip:has-text("Microservices") .chip-x');
    assert.equal(await page.inputValue('[data-path="user.key_skills"]'), 'Go, Kubernetes, Docker, AWS, Terraform');

    // Cleared numbers: the CTC becomes unset, the cutoff 0. An out-of-range number is not saved.
    await page.fill('[data-path="user.current_ctc_lpa"]', '');
    await page.fill('[data-path="scoring.cutoff"]', '');
    await page.fill('[data-path="limits.daily_cap"]', '70');

    // The notice rule.
    await page.check('#pfServing');
    await page.fill('#pfLwd', localDay(10));
    assert.equal(await page.inputValue('#pfNotice'), '10');
    assert.equal(await page.$eval('#pfNotice', (e) => e.readOnly), true);
    assert.equal(await page.textContent('#pfNoticeLabel'), 'Notice period left (auto, from last working day)');
    await autosaved(page);
    let p = await profileOf(env, 'asha');
    assert.deepEqual(p.user.key_skills, ['Go', 'Kubernetes', 'Docker', 'AWS', 'Terraform']);
    assert.equal(p.user.current_ctc_lpa ?? null, null);
    assert.equal(p.scoring.cutoff, 0);
    assert.equal(p.limits.daily_cap, 20);
    assert.equal(await hasClass(page, '[data-path="limits.daily_cap"]', 'invalid'), true);
    assert.equal(p.user.serving_notice, true);
    assert.equal(p.user.notice_period_days, 10);
    // The save's reply marks what is now missing.
    assert.equal(await page.textContent('label:has([data-path="user.current_ctc_lpa"]) .pf-needed'), '● needed ');
    assert.equal(await hasClass(page, '[data-path="user.current_ctc_lpa"]', 'pf-missing'), true);
    await page.uncheck('#pfServing');
    assert.equal(await page.$eval('#pfLwd', (e) => e.disabled), true);
    assert.equal(await page.$eval('#pfNotice', (e) => e.readOnly), false);
    assert.equal(await page.textContent('#pfNoticeLabel'), 'Notice period (days)');
    await autosaved(page);

    // The server writes while the page is open: a learned answer and a learned year.
    await env.api('POST', '/api/profile/asha/answer', { match: 'notice buyout', answer: 'Yes' });
    const run = await profileOf(env, 'asha');
    run.answers.skill_years.Helm = 2;
    await env.api('PUT', '/api/profile/asha', run);

    // The first keystroke in the headline drops its mark; the autosave keeps what the server wrote.
    await page.click('[data-path="user.headline"]');
    await page.keyboard.type(' and SRE');
    assert.equal(await hasClass(page, '[data-path="user.headline"]', 'pf-imported'), false);
    await page.fill('[data-path="limits.daily_cap"]', '25');
    await autosaved(page);
    p = await profileOf(env, 'asha');
    assert.equal(p.user.headline, 'Go engineer and SRE');
    assert.deepEqual(p.imported_fields, ['user.current_city']);
    assert.ok(p.answers.custom.some((a) => a.answer === 'Yes' && a.match.includes('notice buyout')), JSON.stringify(p.answers.custom));
    assert.equal(p.answers.skill_years.Helm, 2);
    assert.equal(p.limits.daily_cap, 25);
    assert.equal(p.user.serving_notice, false);
    // The learned year is drawn into the table.
    await page.waitForSelector('#skList tr[data-skill="Helm"]');

    // "Save profile" saves in full at once.
    await page.fill('[data-path="user.phone"]', '9000000001');
    await page.click('#pfSave');
    await page.waitForFunction(() => /^Saved \d/.test(document.getElementById('pfSaveMsg').textContent));
    assert.equal((await profileOf(env, 'asha')).user.phone, '9000000001');

    // An edit within the autosave delay survives a reload (saved on the way out).
    await page.fill('[data-path="user.qualification"]', 'B.Tech');
    await page.reload();
    await toProfile(page);
    await page.waitForSelector('[data-path="user.current_city"].pf-imported');
    assert.equal(await page.inputValue('[data-path="user.headline"]'), 'Go engineer and SRE');
    assert.equal(await hasClass(page, '[data-path="user.headline"]', 'pf-imported'), false);
    await until(async () => (await profileOf(env, 'asha')).user.qualification === 'B.Tech', 'the edit saved on closing');
    assert.deepEqual(page.errors, []);
  });
});

// Stores `n` job ads for the keyword counts, as a run leaves them.
function addAds(env, id, n, from) {
  const rows = [];
  for (let i = 0; i < n; i++) {
    rows.push(`('naukri','ad${from + i}','We need Go, golang, Kubernetes, microservices and Terraform.','2026-01-0${1 + (i % 9)}T10:00:00')`);
  }
  execFileSync('sqlite3', [path.join(env.home, 'profiles', id, 'jobs.sqlite3'),
    'INSERT INTO job_text (portal, job_id, text, seen) VALUES ' + rows.join(',') + ';']);
}

const cardHeads = (page) => page.$$eval('#jtList .jt-head', (hs) => hs.map((h) =>
  h.querySelector('.jt-num').textContent + ' ' + h.querySelector('.jt-prio').textContent));

test('job types: keyword counts from 30 ads, moving, switching and removing cards', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha' });
    const p0 = await profileOf(env, 'asha');
    p0.search.stacks.push({ name: 'Platform', queries: ['platform engineer'], keywords: ['terraform', 'cobol'], must_have_any: null, full_match_hits: 2, disabled: false });
    await env.api('PUT', '/api/profile/asha', p0);
    addAds(env, 'asha', 29, 0);

    const page = await openProfile(env);
    await page.waitForFunction(() => document.getElementById('jtNote').textContent.includes('so far'));
    assert.equal(await page.textContent('#jtNote'), 'Hover a word to see how many job ads use it (counted once the agent has read 30 job ads; 29 so far).');
    assert.equal(await page.$$eval('#jtList .chip.faded', (c) => c.length), 0);

    addAds(env, 'asha', 1, 100);
    await page.reload();
    await toProfile(page);
    await page.waitForSelector('#jtList .chip.faded');
    assert.equal(await page.textContent('#jtNote'), '1 faded word is in none of the last 30 job ads read, so it never helps a job match. Remove it with × if you like. Hover any word for its count.');
    assert.equal(await page.getAttribute('#jtList .chip.faded', 'title'), 'Not in any of the last 30 job ads read. It never helps a job match - you can remove it.');
    assert.equal(await page.getAttribute('#jtList .chip:has-text("terraform")', 'title'), 'In 30 of the last 30 job ads read');
    await shot(page, 'profile-jobtypes-light-1280');

    assert.deepEqual(await cardHeads(page), ['1 Priority 1 - your first choice', '2 Priority 2']);
    // ↓ on the first card: the cards swap and full_match_hits travels with each.
    await page.click('#jtList .jt-card >> nth=0 >> button[title="Lower preference"]');
    assert.equal(await page.inputValue('#jtList .jt-card >> nth=0 >> input[data-stack="name"]'), 'Platform');
    assert.equal(await page.$eval('#jtList .jt-card >> nth=0 >> button[title="Higher preference"]', (b) => b.disabled), true);
    await autosaved(page);
    let stacks = (await profileOf(env, 'asha')).search.stacks;
    assert.deepEqual(stacks.map((s) => [s.name, s.full_match_hits]), [['Platform', 2], ['Backend', 3]]);

    // Switching off: the numbers count only switched-on cards; the last one off is warned about.
    await page.uncheck('#jtList .jt-card >> nth=0 >> input[data-stack="on"]');
    assert.deepEqual(await cardHeads(page), ['– Switched off - not searched', '1 Priority 1 - your first choice']);
    await page.uncheck('#jtList .jt-card >> nth=1 >> input[data-stack="on"]');
    await waitToast(page, 'At least one job type must be switched on to search.');
    assert.deepEqual(await cardHeads(page), ['– Switched off - not searched', '– Switched off - not searched']);

    // Remove the first, add a new one.
    await page.click('#jtList .jt-card >> nth=0 >> button:has-text("Remove")');
    await page.click('#jtAdd');
    assert.equal(await page.inputValue('#jtList .jt-card >> nth=1 >> input[data-stack="name"]'), 'New job type');
    await autosaved(page);
    stacks = (await profileOf(env, 'asha')).search.stacks;
    assert.deepEqual(stacks.map((s) => [s.name, s.full_match_hits, s.disabled]), [['Backend', 3, true], ['New job type', 4, false]]);
    assert.deepEqual(page.errors, []);
  });
});

const SUGGESTION = JSON.stringify({
  evidence: [
    { area: 'Go', years: 5, hired_for: true, job_title: true, keep: true },
    { area: 'Terraform', years: 3, hired_for: true, job_title: true, keep: true },
  ],
  skill_areas: ['Go'],
  roles: ['Platform Engineer'],
  stacks: [
    { name: 'Go Developer', queries: ['golang developer'], keywords: ['golang', 'kubernetes'], must_have_any: ['golang'], covers: ['Go'] },
    { name: 'Kubernetes Engineer', queries: ['kubernetes engineer'], keywords: ['kubernetes', 'helm'], must_have_any: ['kubernetes'], covers: ['Go'] },
  ],
});
const ONE_STACK = JSON.stringify({ stacks: [{ name: 'Terraform Engineer', queries: ['terraform engineer'], keywords: ['terraform'], must_have_any: ['terraform'], covers: [] }] });

test('years per skill and job types from the resume, by the AI', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha' });
    await env.ctl('/chat/key', { key: 'sk-test-0123456789abcdef' });
    await env.api('POST', '/api/ai', { key: 'sk-test-0123456789abcdef' });
    await env.ctl('/chat/script', {
      match: '# Skills to date',
      delay_ms: 2500,
      content: JSON.stringify({ skills: [
        { skill: 'docker', years: 2, why: 'Docker at Acme 2021-2023' },
        { skill: 'terraform', years: 4, why: 'Terraform at Acme since 2021' },
        { skill: 'helm', years: 0, why: '' },
      ] }),
    });
    await env.ctl('/chat/script', { match: '# Task', content: ONE_STACK });
    await env.ctl('/chat/script', { match: '# Resume', content: SUGGESTION });

    const page = await openProfile(env);
    await page.waitForSelector('#jtList .jt-card');

    // A new resume: its new skills come in blank and are read quietly.
    await page.setInputFiles('#pfResumeFile', { name: 'cv.txt', mimeType: 'text/plain', buffer: Buffer.from(RESUME) });
    await page.click('#pfResumeReplace');
    await waitToast(page, 'Resume replaced. Reading the years of 3 new skill(s) from it…');
    await page.waitForSelector('#skFill:disabled');
    await page.waitForSelector('#aiProgress:not([hidden])');
    // The user types a number while the AI reads: the AI's number never replaces it.
    await page.fill('#skList input[data-skill="Docker"]', '3');
    await page.waitForFunction(() => document.getElementById('skMsg').textContent.startsWith('Read '), null, { timeout: 30000 });
    assert.match(await page.textContent('#skMsg'),
      /^Read 1 of 3 from your resume \(cost ₹\d+\.\d\d\)\. Check each number - it is sent to employers as your answer\. 1 stayed blank: your resume does not show them\.$/);
    assert.equal(await page.inputValue('#skList input[data-skill="Docker"]'), '3');
    assert.equal(await page.inputValue('#skList input[data-skill="Terraform"]'), '4');
    assert.equal(await hasClass(page, '#skList tr[data-skill="Terraform"]', 'sk-filled'), true);
    assert.equal(await hasClass(page, '#skList tr[data-skill="Docker"]', 'sk-filled'), false);
    assert.equal(await page.textContent('#skList tr[data-skill="Terraform"] .sk-why'), 'Terraform at Acme since 2021');
    await autosaved(page);
    let p = await profileOf(env, 'asha');
    assert.equal(p.answers.skill_years.Docker, 3);
    assert.equal(p.answers.skill_years.Terraform, 4);
    assert.equal(p.answers.skill_years.Helm, 0);
    assert.match(p.answers.skill_years_read_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$/);

    // Skills the resume names and the key skills lack are offered.
    await page.waitForSelector('#pfSuggest h3');
    assert.equal(await page.textContent('#pfSuggest h3'), 'Suggestions from your resume');
    await page.click('#pfSuggest button:has-text("+ Docker")');
    await waitToast(page, 'Added to key skills. Use "Save to Naukri" to update Naukri.');
    assert.ok((await chipTexts(page, 'user.key_skills')).includes('Docker'));
    assert.equal(await page.$$eval('#pfSuggest button', (bs) => bs.some((b) => b.textContent === '+ Docker')), false);
    await autosaved(page);
    assert.ok((await profileOf(env, 'asha')).user.key_skills.includes('Docker'));

    // A reading already done: showing the screen again starts none.
    page.requests.length = 0;
    await page.reload();
    await toProfile(page);
    await page.waitForTimeout(1500);
    assert.ok(!page.requests.some((r) => r.includes('/skill-years')));

    // Job types from the resume, in the review window.
    await page.click('#jtSuggest');
    await page.waitForSelector('#stackModal:not([hidden]) .jt-rcard', { timeout: 30000 });
    assert.equal(await page.textContent('#stackModalBox h3'), 'Job types suggested from your resume');
    assert.deepEqual(await page.$$eval('#stackModalBox .jt-rhead', (hs) => hs.map((h) => h.textContent.trim())), ['1. Go Developer', '2. Kubernetes Engineer']);
    assert.match(await page.textContent('#stackModalBox .jt-rnote'), /Untick any you don't want\. Nothing changes until you click "Use"\./);
    await shot(page, 'profile-review-light-1280');
    for (const box of await page.$$('#stackModalBox .jt-rhead input')) await box.uncheck();
    await page.click('#stackModalBox button:has-text("Use the ticked job types")');
    assert.equal(await page.textContent('#stackModalBox .jt-rmsg'), 'Tick at least one job type, or click "Cancel - keep my list".');
    assert.equal(await page.isVisible('#stackModal'), true);
    assert.equal(await page.isVisible('#toast'), false);

    // One more job type, built for a typed area; it comes in ticked.
    await page.fill('#stackModalBox .jt-extra input', 'Terraform');
    await page.press('#stackModalBox .jt-extra input', 'Enter');
    await page.waitForFunction(() => document.querySelector('#stackModalBox .jt-rmsg').textContent.startsWith('Added '), null, { timeout: 30000 });
    assert.match(await page.textContent('#stackModalBox .jt-rmsg'), /^Added "Terraform Engineer" \(cost ₹\d+\.\d\d\)\. It is ticked; untick it if you don't want it\.$/);
    await page.check('#stackModalBox .jt-rhead >> nth=0 >> input');
    assert.deepEqual(await page.$$eval('#stackModalBox .jt-rhead input', (bs) => bs.map((b) => b.checked)), [true, false, true]);
    await page.click('#stackModalBox button:has-text("Use the ticked job types")');
    await waitToast(page, 'Your job types now come from your resume: Go Developer, Terraform Engineer. Saved.');
    assert.equal(await page.isVisible('#stackModal'), false);
    await autosaved(page);
    p = await profileOf(env, 'asha');
    assert.deepEqual(p.search.stacks.map((s) => [s.name, s.full_match_hits, s.disabled]), [['Go Developer', 4, false], ['Terraform Engineer', 4, false]]);
    assert.ok(p.user.my_roles.some((r) => r.toLowerCase() === 'platform engineer'), JSON.stringify(p.user.my_roles));
    assert.deepEqual(page.errors, []);
  });
});

test('screenshots of the welcome and profile screens', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha', person: 'Asha Ramachandran-Venkataraman' });
    for (const dark of [false, true]) {
      for (const [width, height] of [[900, 600], [1280, 800]]) {
        const tag = (dark ? 'dark-' : 'light-') + width;
        const page = await openProfile(env, { width, height, dark });
        await page.waitForSelector('#jtList .jt-card');
        await shot(page, 'profile-top-' + tag);
        await page.locator('#jtList').scrollIntoViewIfNeeded();
        await shot(page, 'profile-jobtypes-' + tag);
        await page.locator('#skList').scrollIntoViewIfNeeded();
        await shot(page, 'profile-skills-' + tag);
        await page.evaluate(() => show('new'));
        await shot(page, 'welcome-' + tag);
        assert.deepEqual(page.errors, []);
        await page.context().close();
      }
    }
  });
});
