// Test data put straight into a profile's job store (the real SQLite file the server reads),
// through the sqlite3 command-line tool.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { mkdirSync, writeFileSync } from 'node:fs';

const q = (v) => (v === null || v === undefined ? 'NULL' : typeof v === 'number' ? String(v) : "'" + String(v).replace(/'/g, "''") + "'");

// A local time stamp YYYY-MM-DDTHH:MM:SS, `minutes` before now (negative: after).
export function stamp(minutes = 0, days = 0) {
  const d = new Date(Date.now() - minutes * 60000 - days * 86400000);
  const p = (n) => String(n).padStart(2, '0');
  return (
    d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + 'T' + p(d.getHours()) + ':' + p(d.getMinutes()) + ':' + p(d.getSeconds())
  );
}

export function storePath(env, profile) {
  return path.join(env.home, 'profiles', profile, 'jobs.sqlite3');
}

export function sql(env, profile, statements) {
  execFileSync('sqlite3', [storePath(env, profile)], { input: statements.join(';\n') + ';\n' });
}

// Job rows: {portal, id, title, company, url, status, reason, score, when, first_seen, company_url}.
export function addJobs(env, profile, jobs) {
  sql(
    env,
    profile,
    jobs.map(
      (j) =>
        'INSERT OR REPLACE INTO jobs (portal, job_id, title, company, url, status, reason, score, first_seen, last_seen, company_url) VALUES (' +
        [j.portal || 'naukri', j.id, j.title, j.company, j.url || '', j.status, j.reason || '', j.score || 0, j.first_seen || j.when, j.when, j.company_url || '']
          .map(q)
          .join(', ') +
        ')'
    )
  );
}

// Live-run rows: {started, portal, searches, opened} (null: not recorded).
export function addRuns(env, profile, runs) {
  sql(
    env,
    profile,
    runs.map(
      (r) =>
        'INSERT INTO runs (started, finished, dry_run, summary, portal, opened, searches) VALUES (' +
        [r.started, r.started, r.dry_run ? 1 : 0, '', r.portal || 'naukri', r.opened, r.searches].map(q).join(', ') +
        ')'
    )
  );
}

// The control endpoint's profile counts as connected only once its browser folder holds
// something (as after a real login): put a file there.
export function browserFolderUsed(env, profile) {
  const dir = path.join(env.home, 'profiles', profile, 'browser');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'First Run'), '');
}
