// Every screen at 900x600 and 1280x800, light and dark, with data in every list: screenshots
// into the test output folder, every row action inside its visible card, names broken only
// between words, the chosen filter chip readable, every icon drawn by the page, and an axe-core
// audit with no violation of any impact. Then the file pickers and the empty states.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { startEnv, waitScreen, shot } from './lib/harness.mjs';
import { addJobs, stamp, sql, browserFolderUsed } from './lib/store.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

let env;
before(async () => {
  env = await startEnv();
  for (const name of ['maya', 'empty']) {
    await env.ctl('/profile', { name, person: name === 'maya' ? 'Maya Raghunathan-Iyer' : 'Empty', email: name + '@example.com', connected: true, linkedin: true });
    browserFolderUsed(env, name);
    await env.api('GET', '/api/profile/' + name + '/needs-you'); // creates the job store
  }
  let seq = 700000000100;
  const job = (o) => ({ id: String(seq++), url: 'https://www.naukri.test/job-listings-job-' + seq, when: stamp(10 + (seq % 50)), ...o });
  const long = 'A Company With A Rather Long Name And Registered Offices Private Limited';
  addJobs(env, 'maya', [
    ...['score 55 < 60', 'skills match 40% < 50%', 'salary 8 LPA < 12 LPA', 'AI: not a match for your resume - the role is mostly frontend work'].flatMap((reason, k) =>
      Array.from({ length: 3 }, (_, i) => job({ status: 'skipped', reason, score: 55, title: 'Senior Backend Engineer (Golang, Kubernetes) ' + k + i, company: i ? 'Co ' + i : long }))),
    job({ status: 'needs_manual', reason: 'unanswered question: What is your expected CTC for this role, in lakhs per annum, including variable pay?', score: 66, title: 'Staff Software Engineer, Payments Platform and Reliability', company: long }),
    job({ status: 'needs_manual', reason: 'unanswered question: notice period', score: 71, title: 'Backend Engineer', company: 'Acme' }),
    job({ portal: 'linkedin', status: 'needs_manual', reason: 'LinkedIn Easy Apply: a question needs you - finish by hand', score: 64, title: 'Platform Engineer', company: 'Beta', url: 'https://www.linkedin.com/jobs/view/1' }),
    job({ status: 'needs_manual', reason: 'company site (boards.greenhouse.io): apply by hand', title: 'Data Engineer', company: long, company_url: 'https://boards.greenhouse.io/delta/jobs/123456' }),
    job({ status: 'needs_manual', reason: 'company site: apply by hand', title: 'Site Reliability Engineer', company: 'Delta' }),
    job({ status: 'by_user_applied', title: 'Go Developer', company: 'Epsilon' }),
    job({ status: 'by_user_removed', title: 'Java Developer', company: long }),
  ]);
  const now = stamp(5);
  sql(env, 'maya', [
    `INSERT INTO answers (qkey, question, options, answer, source, kind, used, rejected, last_job, first_seen, last_seen) VALUES ('k-relocate', 'Are you willing to relocate?', '["Yes","No"]', 'Yes', 'you', 'choice', 4, 0, '1', '${now}', '${now}')`,
    `INSERT INTO answers (qkey, question, options, answer, source, kind, used, rejected, last_job, first_seen, last_seen) VALUES ('k-notice', 'Notice period in days', NULL, '30', 'rules', 'number', 7, 1, '1', '${now}', '${now}')`,
    `INSERT INTO unanswered (question, count, first_seen, last_seen) VALUES ('What is your current CTC in lakhs?', 3, '${now}', '${now}')`,
  ]);
  const reports = path.join(env.home, 'profiles', 'maya', 'reports');
  mkdirSync(reports, { recursive: true });
  writeFileSync(path.join(reports, '2026-01-05_0930.html'), '<!doctype html><html lang="en"><head><title>Run report</title></head><body><h1>Run report</h1><p>Applied to 3 jobs.</p></body></html>');
});
after(async () => {
  await env?.close();
});

const SCREENS = [
  ['home', 'home'], ['connect', 'naukri'], ['test', 'naukri'], ['live', 'naukri'], ['needs', 'naukri'], ['close', 'naukri'],
  ['reports', 'naukri'], ['liconnect', 'linkedin'], ['litest', 'linkedin'], ['lilive', 'linkedin'], ['company', 'company'],
  ['profile', 'you'], ['answers', 'you'], ['questions', 'you'], ['how', 'you'], ['tips', 'you'], ['more', 'more'], ['new', 'home'],
];
// The screens whose lists must have drawn rows before they are looked at.
const LISTS = { needs: '#nd-list tbody tr', close: '#cc-list tbody tr', company: '#co-wait tbody tr', answers: '#ansList tr[data-key]' };

// What a person would see go wrong on the screen shown; [] when nothing.
function faults() {
  const out = [];
  const screen = document.querySelector('#screens > section.screen:not([hidden])');
  const content = document.getElementById('content');
  if (content.scrollWidth > content.clientWidth + 1) out.push('the page scrolls sideways by ' + (content.scrollWidth - content.clientWidth));
  // Every button of every table row lies inside its card, with nothing between that scrolls sideways.
  for (const b of screen.querySelectorAll('tbody tr button')) {
    const card = b.closest('.card') || screen;
    const c = card.getBoundingClientRect();
    const r = b.getBoundingClientRect();
    const label = '"' + (b.textContent.trim() || b.title) + '"';
    if (r.width === 0) out.push(label + ' has no size');
    else if (r.left < c.left - 0.5 || r.right > c.right + 0.5) out.push(label + ' lies outside its card (' + Math.round(r.left) + '..' + Math.round(r.right) + ' of ' + Math.round(c.left) + '..' + Math.round(c.right) + ')');
    for (let n = b.parentElement; n && n !== card.parentElement; n = n.parentElement) {
      if (n.scrollWidth > n.clientWidth + 1 && getComputedStyle(n).overflowX !== 'visible') {
        out.push(label + ' sits in a box that scrolls sideways');
        break;
      }
    }
  }
  // Names break between words; inside a word only when the word alone is wider than its cell.
  for (const td of screen.querySelectorAll('table.list td')) {
    const width = td.getBoundingClientRect().width;
    const walker = document.createTreeWalker(td, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      for (const m of t.data.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(t, m.index);
        range.setEnd(t, m.index + m[0].length);
        const rects = [...range.getClientRects()].filter((x) => x.width > 0);
        const wide = rects.reduce((s, x) => s + x.width, 0);
        if (rects.length > 1 && wide <= width) out.push('"' + m[0] + '" is broken inside the word');
      }
    }
  }
  // The user card's status line reads whole ("✓ none applied today" is the longest common one).
  const status = document.getElementById('userStatus');
  if (status.scrollWidth > status.clientWidth) out.push('the user card cuts its status "' + status.textContent + '"');
  // Icons are drawn by the page: a drawn shape of non-zero size, or the portal's letters.
  const places = [...document.querySelectorAll('#sidebar .mark.icon, #sidebar .wi, #sidebar .mark.done')].concat([...screen.querySelectorAll('.ov-wicon, .svgi')]);
  for (const p of places) {
    const svg = p.matches('svg') ? p : p.querySelector('svg');
    if (svg) {
      const box = svg.querySelector('path').getBBox();
      const r = svg.getBoundingClientRect();
      if (!(box.width > 0 && box.height > 0 && r.width > 0 && r.height > 0)) out.push('an icon draws nothing (' + (p.className.baseVal ?? p.className) + ')');
    } else if (!/^(N|in)$/.test(p.textContent)) out.push('an icon is the text "' + p.textContent + '"');
  }
  const text = document.getElementById('sidebar').innerText + screen.innerText;
  const emoji = text.match(/[\u{1F000}-\u{1FAFF}\u{2600}-\u{26FF}\u{270A}\u{270B}]/u);
  if (emoji) out.push('a glyph that needs an emoji font: ' + emoji[0]);
  return out;
}

// The WCAG contrast of the chosen filter chip's text on its fill.
function chipContrast() {
  const chip = document.querySelector('#cc-chips .chip.on');
  const s = getComputedStyle(chip);
  const rgb = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
  const lum = ([r, g, b]) => {
    const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const [a, b] = [lum(rgb(s.color)), lum(rgb(s.backgroundColor))].sort((x, y) => y - x);
  return { ratio: (a + 0.05) / (b + 0.05), font: s.fontFamily === getComputedStyle(document.body).fontFamily };
}

test('every screen at both sizes in both schemes: actions in view, drawn icons, readable chips, no axe violation', async () => {
  const problems = [];
  for (const [width, height] of [[900, 600], [1280, 800]]) {
    for (const dark of [false, true]) {
      const tag = (dark ? 'dark' : 'light') + '-' + width + 'x' + height;
      const page = await env.open({ width, height, dark, storage: { seenHow: '1', profile: 'maya', tab: 'home' } });
      await waitScreen(page, 'home');
      await page.addScriptTag({ path: axePath });
      for (const [screen, world] of SCREENS) {
        await page.evaluate(([s, w]) => { S.world = w; show(s); }, [screen, world]);
        await waitScreen(page, screen);
        if (LISTS[screen]) await page.waitForSelector(LISTS[screen]);
        if (screen === 'connect') await page.click('#bp-box > summary');
        await page.waitForFunction(() => ![...document.querySelectorAll('.loading, .muted')].some((n) => n.offsetParent && n.textContent === 'Loading…'));
        await page.waitForTimeout(250);
        await shot(page, 'screen-' + screen + '-' + tag);
        for (const f of await page.evaluate(faults)) problems.push(screen + ' ' + tag + ': ' + f);
        if (screen === 'close') {
          await page.click('#cc-chips .chip:has-text("All")');
          const c = await page.evaluate(chipContrast);
          if (c.ratio < 4.5) problems.push('close ' + tag + ': the chosen chip has a contrast of ' + c.ratio.toFixed(2));
          if (!c.font) problems.push('close ' + tag + ': the chips are not in the page font');
          if (width === 1280) {
            const lines = await page.$$eval('#cc-list tbody tr', (rows) => rows.map((r) => new Set([...r.querySelectorAll('td.acts .btn')].map((b) => Math.round(b.getBoundingClientRect().top))).size));
            if (lines.some((n) => n !== 1)) problems.push('close ' + tag + ': the buttons of a row take more than one line');
          }
        }
        const audit = await page.evaluate(async () => {
          const r = await axe.run(document, { resultTypes: ['violations'] });
          return r.violations.map((v) => v.impact + ' ' + v.id + ': ' + v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', '));
        });
        for (const v of audit) problems.push(screen + ' ' + tag + ': axe ' + v);
      }
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  }
  assert.deepEqual(problems, []);
});

test('the file pickers show the chosen file, and empty lists say so in one line', async () => {
  const page = await env.open({ width: 900, height: 600, storage: { seenHow: '1', profile: 'empty', tab: 'home' } });
  await waitScreen(page, 'home');
  await page.evaluate(() => show('new'));
  assert.equal(await page.textContent('#tab-new .filepick .filename'), 'No file chosen');
  await page.setInputFiles('#newResume', { name: 'Asha Resume 2026.docx', mimeType: 'application/octet-stream', buffer: Buffer.from('x') });
  assert.equal(await page.textContent('#tab-new .filepick .filename'), 'Asha Resume 2026.docx');
  // The input stays reachable from the keyboard, named by its label.
  await page.focus('#newResume');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'newResume');
  await page.evaluate(() => show('profile'));
  await waitScreen(page, 'profile');
  await page.setInputFiles('#pfResumeFile', { name: 'cv.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF') });
  assert.equal(await page.textContent('#tab-profile .filepick .filename'), 'cv.pdf');

  // Close calls without rows: the text alone, no empty filter bar.
  await page.evaluate(() => { S.world = 'naukri'; show('close'); });
  await page.waitForFunction(() => document.getElementById('cc-list').textContent.includes('No close calls here'));
  assert.equal(await page.$eval('#cc-chips', (n) => n.getBoundingClientRect().height), 0);
  // Reports without reports: a line that says when they appear, no blank frame.
  await page.evaluate(() => show('reports'));
  await page.waitForFunction(() => document.getElementById('repList').textContent === 'No reports yet');
  assert.equal(await page.isVisible('#repFrame'), false);
  assert.match(await page.textContent('#repEmpty'), /appears here when a run ends/);
  // Company sites with nothing waiting: the log box stays, one line of hint.
  await page.evaluate(() => show('company'));
  await page.waitForFunction(() => document.getElementById('co-wait').textContent === 'No company-site jobs waiting.');
  const box = await page.$eval('#tab-company .log', (b) => ({ h: b.getBoundingClientRect().height, t: getComputedStyle(b, '::before').content }));
  assert.ok(box.h > 0 && box.h < 50, 'the empty log box is one line, not ' + box.h + ' px');
  assert.match(box.t, /show their progress here/);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
