// Every page of the station in the real browser, at a desktop's width and a phone's, into
// docs/station-<page>.png and docs/station-<page>-phone.png:
//   node tests/browser/screenshots.mjs [FOLDER]   (VALCORIN_BINARY_DIR: the build, default build/)
import fs from 'node:fs/promises';
import path from 'node:path';

import {accounts, logIn, nowWallSeconds, openPage, scenario, serverCommand, simCommand, sourceDir, startSite, waitFor, wallTime} from './harness.mjs';

const out = process.argv[2] ?? path.join(sourceDir, 'docs');
const serial = 'VCT-00901';
const iso = (s) => wallTime(s).replace(' ', 'T');
const now = nowWallSeconds();

const pages = [
    ['overview', '#/overview', (p) => p.locator('section.system .sensors').first().waitFor({timeout: 90000})],
    ['faults', '#/faults', (p) => p.locator('.faults section.block').first().waitFor()],
    // Two temperatures' unit, a humidity and the door: three axes.
    ['history', `#/history?serial=${serial}&sensors=1,2,3,6&from=${iso(now - 30 * 3600)}&to=${iso(now - 3600)}`,
        (p) => p.locator('.plot canvas').waitFor({timeout: 60000})],
    ['events', '#/events', (p) => p.locator('table.events tbody tr').first().waitFor({timeout: 60000})],
    ['requests', '#/requests', async (p) => {
        await p.locator(`select[name=system] option[value="${serial}"]`).waitFor({state: 'attached'});
        await p.locator('input[name=code]').fill('1234');
        await p.getByRole('button', {name: 'Αποστολή'}).click();
        await waitFor('the reply', async () => !/state-pending/.test(await p.locator('.request-state').first().getAttribute('class')), 120000, 250);
    }],
    // The settings change opened: its fields as a table.
    ['audit', '#/audit', async (p) => {
        await p.locator('.audit-verdict').waitFor();
        await p.locator('table.audit tbody tr[data-action="settings"] details summary').first().click();
    }],
    ['users', '#/users', (p) => p.locator('table.user-table').waitFor()],
];

// A sensor of the second logger reported faulty, for the faults page.
scenario.loggers[1].faults = {sensorFaults: [4]};
const site = await startSite('sqlite');
try {
    // Records up to the history's period; the door held open for the overview; a settings change
    // for the audit trail.
    await simCommand(site, `level ${serial} 3 1`);
    await waitFor('records and the door outside its limits', async () => {
        const [row] = await site.db.rows('SELECT MAX(Rec_Datetime) AS latest FROM Records WHERE Rec_SyI_Serialnumber=$1', [serial]);
        const [door] = await site.db.rows(
            'SELECT SeCC_Outofbounds AS out FROM Sensors_Current_Condition WHERE SeCC_SyI_Serialnumber=$1 AND SeCC_Sensornumber=$2', [serial, 3]);
        return row?.latest && String(row.latest) >= wallTime(now - 3600) && Number(door?.out) === 1;
    }, 240000, 1000);
    const file = path.join(site.dir, 'vct-00901.json');
    await serverCommand(site, '--export-settings', serial, file, '--code', '1234');
    const settings = JSON.parse(await fs.readFile(file, 'utf8'));
    settings.sensors[1].maximum = '31.5';
    settings.sensors[1].name = 'ΘΑΛΑΜΟΣ 2Α';
    await fs.writeFile(file, JSON.stringify(settings));
    await serverCommand(site, '--apply-settings', serial, file, '--code', '1234', '--yes');

    // A user of her own whose name ten wrong passwords locked, for the users page.
    const json = {'Content-Type': 'application/json'};
    const admin = await fetch(`${site.url}/api/login`, {method: 'POST', headers: json,
        body: JSON.stringify({user: accounts.admin.name, password: accounts.admin.password})});
    const {csrf} = await admin.json();
    await fetch(`${site.url}/api/users`, {method: 'POST',
        headers: {...json, 'X-CSRF-Token': csrf, Cookie: admin.headers.get('set-cookie').split(';')[0]},
        body: JSON.stringify({name: 'eleni', role: 'viewer', password: 'Eleni-pass-4'})});
    for (let i = 0; i < 10; i++)
        await fetch(`${site.url}/api/login`, {method: 'POST', headers: json, body: JSON.stringify({user: 'eleni', password: 'wrong'})});

    for (const [suffix, viewport] of [['', {width: 1280, height: 900}], ['-phone', {width: 390, height: 844}]]) {
        const page = await openPage(site, viewport);
        await page.screenshot({path: path.join(out, `station-login${suffix}.png`)});
        await logIn(page, accounts.admin);
        for (const [name, hash, ready] of pages) {
            await page.goto(`${site.url}/${hash}`);
            await ready(page);
            await page.screenshot({path: path.join(out, `station-${name}${suffix}.png`), fullPage: true});
        }
        await page.context().close();
    }

    // Values that are no longer current: the loggers fall silent; five minutes later.
    const page = await openPage(site, {clock: true});
    await logIn(page, accounts.viewer);
    await site.sim.stop();
    await waitFor('every system without current values', async () => (await page.locator('section.system .system-age').count()) === 3, 60000);
    await page.clock.fastForward('05:00');
    await waitFor('the age five minutes on', async () => /λεπτά/.test(await page.locator('.system-age').first().textContent()), 20000);
    await page.screenshot({path: path.join(out, 'station-overview-stale.png'), fullPage: true});
    await page.context().close();
} finally {
    await site.stop();
}
