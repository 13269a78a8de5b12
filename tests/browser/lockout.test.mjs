// The log-in lock-out in Chromium against the real station: one person's wrong passwords lock her
// name and nobody else's, the page says how long, and an administrator lifts the lock on the users
// page. On the SQLite file, and on the test PostgreSQL server when VALCORIN_TEST_PG_HOST names one.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {once} from 'node:events';
import {after, before, describe, test} from 'node:test';

import {accounts, logIn, openPage, pgServer, programs, startSite, waitFor} from './harness.mjs';

const minute = 60000;
const maria = {name: 'maria', role: 'operator', password: 'Maria-pass-7'};
const anna = {name: 'anna', role: 'operator', password: 'Anna-pass-8'};

// Adds a user with the station's command line, the password on standard input.
async function addUser(site, user) {
    const child = spawn(programs.station, ['--add-user', user.name, '--role', user.role, '--settings', site.settings],
        {env: {...process.env, ...site.env}, stdio: ['pipe', 'ignore', 'pipe']});
    let err = '';
    child.stderr.on('data', (chunk) => (err += chunk));
    child.stdin.end(`${user.password}\n`);
    const [code] = await once(child, 'exit');
    assert.equal(code, 0, err);
}

async function statusText(page) {
    return ((await page.locator('.login-status').textContent()) ?? '').trim();
}

// One try on the log-in page; the text it then shows.
async function tryLogIn(page, user, password) {
    await page.locator('input[name=user]').fill(user);
    await page.locator('input[name=password]').fill(password);
    const submit = page.getByRole('button', {name: 'Σύνδεση'});
    await submit.click();
    await waitFor('the answer to the log-in', () => submit.isEnabled(), minute, 50);
    return statusText(page);
}

function lockoutTests(engine) {
    describe(`the log-in lock-out on ${engine}`, {timeout: 10 * minute}, () => {
        let site;
        before(async () => {
            site = await startSite(engine);
            for (const user of [maria, anna]) await addUser(site, user);
        });
        after(async () => {
            await site?.stop();
        });

        test('ten wrong passwords lock one name, not the room; an administrator lifts the lock', {timeout: 8 * minute}, async () => {
            const shared = await openPage(site);
            for (let i = 1; i <= 9; ++i)
                assert.equal(await tryLogIn(shared, maria.name, `wrong-guess-${i}`), 'Λάθος όνομα χρήστη ή κωδικός πρόσβασης.');
            // The tenth locks the name, and the page says for how long.
            const locked = await tryLogIn(shared, maria.name, 'wrong-guess-10');
            assert.match(locked, /^Πολλές αποτυχημένες προσπάθειες σύνδεσης με αυτό το όνομα χρήστη\. Δοκιμάστε ξανά σε 15 λεπτά /);
            assert.match(locked, /\(έως \d\d:\d\d\)$/);
            // Her right password too waits for the lock.
            assert.match(await tryLogIn(shared, maria.name, maria.password), /Δοκιμάστε ξανά σε 1[45] λεπτά/);

            // Anna, at the same computer, gets in with hers.
            await logIn(shared, anna);
            assert.match(((await shared.locator('header .user').textContent()) ?? ''), /anna/);
            await shared.getByRole('button', {name: 'Αποσύνδεση'}).click();
            await shared.locator('input[name=password]').waitFor();

            // The administrator sees until when, and lifts the lock.
            const admin = await openPage(site);
            await logIn(admin, accounts.admin);
            await admin.goto(`${site.url}/#/users`);
            const row = admin.locator('tr[data-user="maria"]');
            await row.waitFor({timeout: minute});
            assert.match(((await row.locator('.lock .badge').textContent()) ?? ''), /^Κλειδωμένος έως \d\d\/\d\d\/\d{4} \d\d:\d\d:\d\d$/);
            assert.equal(await admin.locator('tr[data-user="anna"] .lock').count(), 0);
            await row.getByRole('button', {name: 'Ξεκλείδωμα του maria'}).click();
            await waitFor('the lock lifted', async () =>
                ((await admin.locator('.users-status').textContent()) ?? '').includes('Το κλείδωμα του χρήστη maria άρθηκε.'), minute, 100);
            await waitFor('the row without its lock', async () => (await row.locator('.lock').count()) === 0, minute, 100);

            // Maria gets in.
            await logIn(shared, maria);
            assert.match(((await shared.locator('header .user').textContent()) ?? ''), /maria/);

            // The trail tells of the lock and of who lifted it.
            const entries = await site.db.rows(
                "SELECT AT_Action AS action, AT_Person AS person FROM Audit_Trail WHERE AT_Action IN ('login-locked', 'unlock') ORDER BY AT_Seq");
            assert.deepEqual(entries.map((e) => `${e.action} ${e.person}`), ['login-locked maria', `unlock ${accounts.admin.name}`]);
            assert.deepEqual([...shared.errors, ...admin.errors], []);
            await shared.context().close();
            await admin.context().close();
        });
    });
}

lockoutTests('sqlite');
if (pgServer) lockoutTests('postgresql');
