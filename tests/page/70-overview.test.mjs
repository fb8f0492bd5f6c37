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
  // Connected means a browser folder that holds something.
  writeFileSync(path.join(env.home, 'profiles', ID, 'browser', 'Local State'), '{}');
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
