// Every page of the station in the real browser, at a desktop's width and a phone's, into
// docs/station-<page>.png and docs/station-<page>-phone.png:
//   node tests/browser/screenshots.mjs [FOLDER]   (VALCORIN_BINARY_DIR: the build, default build/)
import path from 'node:path';

import {accounts, logIn, nowWallSeconds, openPage, simCommand, sourceDir, startSite, waitFor, wallTime} from './harness.mjs';

const out = process.argv[2] ?? path.join(sourceDir, 'docs');
const serial = 'VCT-00901';
const iso = (s) => wallTime(s).replace(' ', 'T');
const now = nowWallSeconds();

const pages = [
    ['overview', '#/overview', (p) => p.locator('section.system .sensors').first().waitFor({timeout: 90000})],
    ['faults', '#/faults', (p) => p.locator('.faults section.block').first().waitFor()],
    ['history', `#/history?serial=${serial}&sensors=1,2&from=${iso(now - 30 * 3600)}&to=${iso(now - 3600)}`,
        (p) => p.locator('.plot canvas').waitFor({timeout: 60000})],
    ['events', '#/events', (p) => p.locator('table.events tbody tr').first().waitFor({timeout: 60000})],
    ['requests', '#/requests', async (p) => {
        await p.locator(`select[name=system] option[value="${serial}"]`).waitFor({state: 'attached'});
        await p.locator('input[name=code]').fill('1234');
        await p.getByRole('button', {name: 'Αποστολή'}).click();
        await waitFor('the reply', async () => !/state-pending/.test(await p.locator('.request-state').first().getAttribute('class')), 120000, 250);
    }],
    ['audit', '#/audit', (p) => p.locator('.audit-verdict').waitFor()],
    ['users', '#/users', (p) => p.locator('table.user-table').waitFor()],
];

const site = await startSite('sqlite');
try {
    // Records up to the history's period, a sensor above its limit for the overview.
    await simCommand(site, `level ${serial} 3 37.5`);
    await waitFor('records', async () => {
        const [row] = await site.db.rows('SELECT MAX(Rec_Datetime) AS latest FROM Records WHERE Rec_SyI_Serialnumber=$1', [serial]);
        return row?.latest && String(row.latest) >= wallTime(now - 3600);
    }, 240000, 1000);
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
} finally {
    await site.stop();
}
