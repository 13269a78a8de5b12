// The station in a real browser against the real server, simulator and database: what an operator
// sees and does, checked against the database and the loggers themselves.
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {accounts, logIn, nowWallSeconds, openPage, serverCommand, simCommand, startSite, waitFor, wallSeconds, wallTime} from './harness.mjs';

const serial = 'VCT-00901';
const other = 'VCT-00902';
const spaced = 'VCT 00903';
const minute = 60000;
// Dates and times as Greek readers write them, whatever the browser's language.
const greekTime = /^\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}:\d{2}$/;
const iso = (s) => wallTime(s).replace(' ', 'T');

async function textOf(locator) {
    return ((await locator.textContent()) ?? '').trim();
}

async function waitForText(locator, expected, ms) {
    return waitFor(`"${expected}"`, async () => (await locator.count()) && (await textOf(locator.first())) === expected, ms, 200);
}

// The Records rows of a period, as the history and the export must give them.
async function records(site, sensors, from, to) {
    const placeholders = sensors.map((_, i) => `$${i + 4}`).join(',');
    return site.db.rows(
        `SELECT Rec_SyI_Serialnumber AS serial, Rec_SeI_Sensornumber AS sensor, Rec_Datetime AS time, Rec_Value AS value,
                Rec_Sensortype AS sensortype, Rec_SensRecSN AS number
         FROM Records WHERE Rec_SyI_Serialnumber=$1 AND Rec_Datetime>=$2 AND Rec_Datetime<=$3
              AND Rec_SeI_Sensornumber IN (${placeholders})
         ORDER BY Rec_SeI_Sensornumber, Rec_Datetime, Rec_SensRecSN`,
        [serial, wallTime(from), wallTime(to), ...sensors]);
}

function near(a, b) {
    return Math.abs(Number(a) - Number(b)) < 1e-4;
}

// The points on the plot against the history answer and the database: every plotted point is a
// stored record of its sensor, and an answer that is not reduced plots every stored record.
async function checkPlot(site, page, answer, period) {
    const plotted = await page.evaluate(() => {
        const plot = document.querySelector('.plot').plot;
        // Each sensor against the scale of its unit.
        const y = plot.series.slice(1).map((s) => [plot.scales[s.scale].min, plot.scales[s.scale].max]);
        return {data: plot.data, width: plot.width, y};
    });
    assert.equal(plotted.data.length, answer.series.length + 1);
    const stored = await records(site, answer.series.map((s) => s.sensor), period.from, period.to);
    answer.series.forEach((series, i) => {
        const points = plotted.data[0].map((t, k) => [t, plotted.data[i + 1][k]]).filter(([, v]) => v !== null && v !== undefined);
        assert.deepEqual(points.map(([t]) => t), series.t, `sensor ${series.sensor}: plotted times are the answer's`);
        const rows = stored.filter((r) => Number(r.sensor) === series.sensor);
        const byTime = new Map(rows.map((r) => [wallSeconds(r.time), r]));
        for (const [t, v] of points) {
            const row = byTime.get(t);
            assert.ok(row, `sensor ${series.sensor}: no record at ${wallTime(t)}`);
            assert.ok(near(row.value, v), `sensor ${series.sensor} at ${wallTime(t)}: plotted ${v}, stored ${row.value}`);
        }
        if (!answer.reduced) assert.equal(points.length, rows.length, `sensor ${series.sensor}: every record plotted`);
        else {
            const values = rows.map((r) => Number(r.value));
            assert.ok(near(Math.min(...points.map(([, v]) => v)), Math.min(...values)), 'the lowest record is plotted');
            assert.ok(near(Math.max(...points.map(([, v]) => v)), Math.max(...values)), 'the highest record is plotted');
        }
        // The limits stay in sight (a contact's are its states, not numbers).
        if (series.kind === 'contact') return;
        if (series.minUsed) assert.ok(plotted.y[i][0] <= series.min);
        if (series.maxUsed) assert.ok(plotted.y[i][1] >= series.max);
    });
    return plotted;
}

function historyAnswer(page) {
    return page.waitForResponse((r) => new URL(r.url()).pathname === '/api/history', {timeout: minute});
}

export function stationTests(engine) {
    describe(`the station on ${engine}`, {timeout: 15 * minute}, () => {
        let site;
        before(async () => {
            site = await startSite(engine);
        });
        after(async () => {
            await site?.stop();
        });

        test('log in, live values in their units without reload, a door held open turns its card red, log out', {timeout: 4 * minute}, async () => {
            const page = await openPage(site);
            await logIn(page, accounts.viewer);
            assert.match(await textOf(page.locator('header .user')), new RegExp(accounts.viewer.name));
            const card = page.locator(`section.system[data-serial="${serial}"]`);
            await card.waitFor({timeout: minute});
            assert.equal(await textOf(card.locator('.system-name')), 'ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ');
            await waitForText(card.locator('.badges .badge').first(), 'Σε σύνδεση', minute);
            await page.evaluate(() => {
                window.stillTheSamePage = true;
            });
            // The cards by the systems' numbers, not by their names; Greek, and a tab icon.
            assert.deepEqual(await page.locator('section.system').evaluateAll((cards) => cards.map((c) => c.dataset.serial)),
                [serial, other, spaced]);
            assert.equal(await page.evaluate(() => document.documentElement.lang), 'el');
            const icon = await page.request.get(`${site.url}/favicon.ico`);
            assert.equal(icon.status(), 200);
            assert.equal(icon.headers()['content-type'], 'image/x-icon');
            assert.deepEqual([...(await icon.body()).subarray(0, 4)], [0, 0, 1, 0]);
            // Values and limits with their units; a contact open or closed, its limit in words.
            const cells = (n) => card.locator(`tr.sensor[data-sensor="${n}"] td`).allTextContents();
            const [, celsius, low, high] = await cells(1);
            assert.match(celsius, /^-?\d+(,\d+)? °C$/);
            assert.deepEqual([low, high], ['0 °C', '8 °C']);
            assert.match((await cells(6))[1], /^\d+(,\d+)? %RH$/);
            const [, doorState, doorLimit] = await cells(3);
            assert.ok(['Ανοιχτή', 'Κλειστή'].includes(doorState), doorState);
            assert.equal(doorLimit, 'Εκτός ορίων όταν ανοιχτή');

            // The door held open.
            assert.equal(await simCommand(site, `level ${serial} 3 1`), 'OK');
            const row = card.locator('tr.sensor[data-sensor="3"]');
            await waitForText(row.locator('.value'), 'Ανοιχτή', minute);
            // Outside its limit: told in words and in colour once the logger has judged a sample.
            await waitFor('the sensor outside its limits', async () => (await textOf(row.locator('.states'))).includes('Εκτός ορίων'), 2 * minute, 500);
            assert.match(await row.getAttribute('class'), /row-(out|alarm)/);
            // The card's header red, saying so: as many sensors as its rows show outside their limits.
            const head = await card.evaluate((c) => ({
                red: c.querySelector('.system-head').classList.contains('head-alarm'),
                words: c.querySelector('.system-state').textContent,
                out: [...c.querySelectorAll('tr.sensor .states')].filter((s) => s.textContent.includes('Εκτός ορίων')).length,
            }));
            assert.ok(head.red, 'the header is red');
            assert.ok(head.words.includes(head.out === 1 ? '1 αισθητήρας εκτός ορίων' : `${head.out} αισθητήρες εκτός ορίων`), head.words);
            assert.equal(await page.evaluate(() => window.stillTheSamePage), true);
            await waitFor('the server alive', async () => /σε λειτουργία/.test(await textOf(page.locator('.liveness'))), minute, 500);

            await page.getByRole('button', {name: 'Αποσύνδεση'}).click();
            await page.locator('input[name=password]').waitFor();
            assert.equal((await page.request.get(`${site.url}/api/session`)).status(), 401);
            assert.deepEqual(page.errors, []);
            await page.context().close();
        });

        test('history: the plotted points are the stored records, at the plot\'s width, again after a zoom; CSV as stored; the period report', {timeout: 6 * minute}, async () => {
            const now = nowWallSeconds();
            const period = {from: now - 30 * 3600, to: now - 3600};
            await waitFor('records up to the end of the period', async () => {
                const [row] = await site.db.rows(
                    'SELECT MAX(Rec_Datetime) AS latest FROM Records WHERE Rec_SyI_Serialnumber=$1 AND Rec_SeI_Sensornumber=$2',
                    [serial, 2]);
                return row && row.latest && String(row.latest) >= wallTime(period.to);
            }, 4 * minute, 1000);

            const page = await openPage(site);
            await logIn(page, accounts.viewer);
            const answered = historyAnswer(page);
            await page.goto(`${site.url}/#/history?serial=${serial}&sensors=1,2&from=${iso(period.from)}&to=${iso(period.to)}`);
            const response = await answered;
            const asked = new URL(response.url()).searchParams;
            const answer = await response.json();
            assert.equal(asked.get('serial'), serial);
            assert.equal(asked.get('sensors'), '1,2');
            await page.locator('.plot canvas').waitFor();
            const plotted = await checkPlot(site, page, answer, period);
            assert.equal(Number(asked.get('width')), await page.locator('.plot').evaluate((e) => Math.floor(e.clientWidth)));
            assert.ok(plotted.data[0].length > 100, 'a day of records is plotted');

            // A drag over the middle half zooms in: the page asks again for that period only.
            const over = await page.locator('.plot .u-over').boundingBox();
            const zoomed = historyAnswer(page);
            await page.mouse.move(over.x + over.width * 0.25, over.y + over.height / 2);
            await page.mouse.down();
            await page.mouse.move(over.x + over.width * 0.5, over.y + over.height / 2, {steps: 5});
            await page.mouse.move(over.x + over.width * 0.75, over.y + over.height / 2, {steps: 5});
            await page.mouse.up();
            const zoomResponse = await zoomed;
            const zoomAsked = new URL(zoomResponse.url()).searchParams;
            const zoomPeriod = {from: wallSeconds(zoomAsked.get('from')), to: wallSeconds(zoomAsked.get('to'))};
            const span = period.to - period.from;
            assert.ok(Math.abs(zoomPeriod.from - (period.from + span / 4)) < span / 20, 'the zoom starts where the drag did');
            assert.ok(Math.abs(zoomPeriod.to - (period.from + span * 3 / 4)) < span / 20, 'the zoom ends where the drag did');
            const zoomAnswer = await zoomResponse.json();
            await waitFor('the zoomed plot', () => page.evaluate((n) => document.querySelector('.plot').plot?.data[0].length === n,
                zoomAnswer.series[0].t.length > 0 ? new Set(zoomAnswer.series.flatMap((s) => s.t)).size : -1), 10000);
            await checkPlot(site, page, zoomAnswer, zoomPeriod);

            // The export of the period shown, row by row as stored.
            const download = page.waitForEvent('download');
            await page.getByRole('link', {name: 'CSV', exact: true}).click();
            const file = await (await download).path();
            const lines = (await fs.readFile(file, 'utf8')).trimEnd().split(/\r?\n/);
            assert.equal(lines[0], 'serial,sensor,time,value,sensortype,number');
            const stored = await records(site, [1, 2], zoomPeriod.from, zoomPeriod.to);
            assert.ok(stored.length > 10);
            assert.equal(lines.length - 1, stored.length);
            stored.forEach((row, i) => {
                const [s, sensor, time, value, type, number] = lines[i + 1].split(',');
                assert.deepEqual([s, Number(sensor), time, Number(type), Number(number)],
                    [row.serial, Number(row.sensor), String(row.time), Number(row.sensortype), Number(row.number)], `line ${i + 2}`);
                assert.match(value, /^-?\d+(\.\d+)?$/);
                assert.ok(near(value, row.value), `line ${i + 2}: ${value} against ${row.value}`);
            });

            // The period report of the period shown, a PDF made by the server's own writer.
            const href = await page.getByRole('link', {name: 'Αναφορά PDF'}).getAttribute('href');
            const report = await page.request.get(`${site.url}${href}`);
            assert.equal(report.status(), 200, await report.text());
            assert.equal(report.headers()['content-type'], 'application/pdf');
            assert.equal((await report.body()).subarray(0, 5).toString('latin1'), '%PDF-');

            // Beside it, the period for a Greek spreadsheet: the sensors with their units, one line per
            // time in the Greek order, values with a decimal comma.
            const sheetHref = await page.getByRole('link', {name: 'CSV για υπολογιστικό φύλλο'}).getAttribute('href');
            const sheet = await page.request.get(`${site.url}${sheetHref}`);
            assert.equal(sheet.status(), 200);
            const sheetLines = (await sheet.body()).toString('utf8').split('\r\n');
            assert.equal(sheetLines[0], '\ufeffΗμερομηνία και ώρα;1. ΘΑΛΑΜΟΣ 1 (°C);2. ΘΑΛΑΜΟΣ 2 (°C)');
            const [time, first] = sheetLines[1].split(';');
            assert.match(time, greekTime);
            assert.match(first, /^-?\d+(,\d+)?$/);

            // Sensors of three kinds: an axis for each unit, labelled with it; the legend names them
            // with their units; the door a step between its two states, its axis in words.
            const mixed = historyAnswer(page);
            await page.goto(`${site.url}/#/history?serial=${serial}&sensors=1,3,6&from=${iso(period.from)}&to=${iso(period.to)}`);
            const mixedAnswer = await (await mixed).json();
            await waitFor('the plot of three units', () => page.evaluate(() => document.querySelector('.plot').plot?.series.length === 4), 10000);
            const shape = await page.evaluate(() => {
                const plot = document.querySelector('.plot').plot;
                return {axes: plot.axes.slice(1).map((a) => [a.scale, a.label]), series: plot.series.slice(1).map((s) => s.scale),
                    door: plot.data[2].filter((v) => v !== null && v !== undefined)};
            });
            assert.deepEqual(shape.axes, [['°C', '°C'], ['επαφή', 'Επαφή'], ['%RH', '%RH']]);
            assert.deepEqual(shape.series, ['°C', 'επαφή', '%RH']);
            assert.ok(shape.door.length > 0 && shape.door.every((v) => v === 0 || v === 1), 'the door plotted as 0 and 1');
            assert.deepEqual(await page.locator('.u-legend .u-series .u-label').allTextContents(),
                ['Χρόνος', '1. ΘΑΛΑΜΟΣ 1 (°C)', '3. ΠΟΡΤΑ (επαφή)', '6. ΚΑΤΑΣΤΗΜΑ (%RH)']);
            await checkPlot(site, page, mixedAnswer, period);
            // Pointed at, the legend gives the time the Greek way and each value in its unit or state.
            const area = await page.locator('.plot .u-over').boundingBox();
            await page.mouse.move(area.x + area.width / 2, area.y + area.height / 2);
            const shown = await page.locator('.u-legend .u-series .u-value').allTextContents();
            assert.match(shown[0], greekTime);
            assert.match(shown[1], /^(—|-?\d+(,\d+)? °C)$/);
            assert.match(shown[2], /^(—|Ανοιχτή|Κλειστή)$/);
            assert.match(shown[3], /^(—|\d+(,\d+)? %RH)$/);
            assert.deepEqual(page.errors, []);
            await page.context().close();
        });

        test('requests: the right code changes the logger\'s alarm state, a wrong one is refused; the code is not kept', {timeout: 4 * minute}, async () => {
            const page = await openPage(site);
            await logIn(page, accounts.operator);
            await page.goto(`${site.url}/#/requests`);
            await page.locator(`select[name=system] option[value="${serial}"]`).waitFor({state: 'attached'});
            const send = async (state, code) => {
                await page.locator('select[name=system]').selectOption(serial);
                await page.locator('select[name=type]').selectOption('1');
                await page.locator('select[name=state]').selectOption(String(state));
                await page.locator('input[name=code]').fill(code);
                const placed = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/requests' && r.request().method() === 'POST');
                await page.getByRole('button', {name: 'Αποστολή'}).click();
                assert.equal((await placed).status(), 202);
                assert.equal(await page.locator('input[name=code]').inputValue(), '');
                const item = page.locator('.request-list .request').first();
                await waitFor('the reply', async () => !/state-pending/.test(await item.locator('.request-state').getAttribute('class')), 2 * minute, 250);
                return item;
            };

            const done = await send(7, '1234');
            assert.match(await done.locator('.request-state').getAttribute('class'), /state-done/);
            assert.match(await textOf(done.locator('.request-time')), greekTime);
            assert.ok((await textOf(done.locator('.request-state'))).length > 0);
            assert.equal(await simCommand(site, `state ${serial}`), `STATE serial=${serial} alarm=7 relayB=0 sensorAlarms=`);

            const refused = await send(3, '9999');
            assert.match(await refused.locator('.request-state').getAttribute('class'), /state-refused/);
            assert.match(await simCommand(site, `state ${serial}`), / alarm=7 /);
            // The code typed never stays in the page.
            assert.equal(await page.evaluate(() => document.documentElement.outerHTML.includes('9999')), false);
            await page.context().close();
        });

        test('event log: an operator acknowledges an event with a note; the database, the trail and the list tell who and why', {timeout: 4 * minute}, async () => {
            await waitFor('events stored', async () => (await site.db.rows(
                'SELECT COUNT(*) AS n FROM Events_1 WHERE Event_SyI_Serialnumber=$1 AND Event_Ack=0', [serial]))[0].n > 0, 2 * minute, 1000);
            const page = await openPage(site);
            await logIn(page, accounts.operator);
            await page.goto(`${site.url}/#/events`);
            await page.locator(`select[name=system] option[value="${serial}"]`).waitFor({state: 'attached'});
            await page.locator('select[name=system]').selectOption(serial);
            await page.getByRole('button', {name: 'Αναζήτηση'}).click();
            const row = page.locator(`table.events tbody tr[data-serial="${serial}"].unacked`).first();
            await row.waitFor({timeout: minute});
            const number = Number(await row.getAttribute('data-number'));
            await row.locator('input[type=checkbox]').check();
            await page.getByRole('button', {name: 'Επιβεβαίωση επιλεγμένων'}).click();
            // The note is asked for in the page's own dialog.
            const dialog = page.locator('dialog.ack-dialog');
            await dialog.waitFor();
            const note = 'Πόρτα ανοιχτή για φόρτωση.\n<b>Κλείστηκε</b> στις 10:05';
            await dialog.locator('textarea[name=note]').fill(note);
            const acked = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/events/ack');
            await dialog.getByRole('button', {name: 'Επιβεβαίωση', exact: true}).click();
            assert.equal((await acked).status(), 200);
            await dialog.waitFor({state: 'hidden'});
            await waitForText(page.locator('.events-status .message-ok'), 'Επιβεβαιώθηκε 1 συμβάν.', 10000);
            const [stored] = await site.db.rows(
                'SELECT Event_Ack AS ack FROM Events_1 WHERE Event_SyI_Serialnumber=$1 AND Event_SystemEventSN=$2', [serial, number]);
            assert.equal(Number(stored.ack), 1);
            const entries = await site.db.rows(
                'SELECT AT_Person AS person, AT_Program AS program, AT_Details AS details FROM Audit_Trail WHERE AT_Action=$1 AND AT_Serial=$2',
                ['ack', serial]);
            assert.deepEqual(entries.map((e) => [e.person, e.program, JSON.parse(e.details).number, JSON.parse(e.details).note]),
                [[accounts.operator.name, 'station', number, note]]);
            // Shown as acknowledged no more among the unacknowledged.
            const shown = page.locator(`table.events tbody tr[data-serial="${serial}"][data-number="${number}"]`);
            await waitFor('the list without it', async () => (await shown.count()) === 0, 10000);
            // Among the acknowledged: by whom, when, and the note as typed.
            await page.locator('select[name=ack]').selectOption('1');
            await page.getByRole('button', {name: 'Αναζήτηση'}).click();
            await waitFor('the acknowledged event', async () => (await shown.count()) === 1, 10000);
            assert.match(await textOf(shown.locator('.ack-by')), new RegExp(`^από ${accounts.operator.name}, \\d{2}/\\d{2}/\\d{4} `));
            assert.equal(await textOf(shown.locator('.ack-note')), note);
            assert.equal(await shown.locator('.ack-note b').count(), 0);
            assert.deepEqual(page.dialogs, []);
            await page.context().close();
        });

        // After the acknowledgement above: the trail has an entry of the system.
        test('the audit trail page: the verdict in Greek, one line per entry in words, a settings change folded, by system, action and person', {timeout: 3 * minute}, async () => {
            // A logger's settings changed from a file through the server's command line, as a site does.
            const file = path.join(site.dir, 'vct-00901.json');
            await serverCommand(site, '--export-settings', serial, file, '--code', '1234');
            const settings = JSON.parse(await fs.readFile(file, 'utf8'));
            assert.equal(settings.sensors[1].maximum, '30.0');
            settings.sensors[1].maximum = '31.5';
            await fs.writeFile(file, JSON.stringify(settings));
            await serverCommand(site, '--apply-settings', serial, file, '--code', '1234', '--yes');

            const page = await openPage(site);
            await logIn(page, accounts.operator);
            await page.goto(`${site.url}/#/audit`);
            const verdict = page.locator('.audit-verdict');
            await verdict.waitFor({timeout: minute});
            assert.match(await verdict.getAttribute('class'), /verdict-intact/);
            assert.match(await textOf(verdict), /^Ακέραιο/);
            assert.match(await textOf(verdict.locator('.verdict-text')), /^Ίχνος ελέγχου ακέραιο: \d+ εγγραφές, τελευταία η \d+ με αποτύπωμα [0-9a-f]{64}$/);
            const rows = page.locator('table.audit > tbody > tr');
            await rows.first().waitFor();
            // Newest first; the latest log-in is this one, in words.
            const seqs = await rows.evaluateAll((trs) => trs.map((tr) => Number(tr.dataset.seq)));
            assert.ok(seqs.every((seq, i) => i === 0 || seq < seqs[i - 1]), 'newest first');
            const login = page.locator('table.audit tbody tr[data-action="login"]').first();
            assert.deepEqual([await textOf(login.locator('.person')), await textOf(login.locator('.program')), await textOf(login.locator('.summary'))],
                [accounts.operator.name, 'σταθμός web', 'Σύνδεση χρήστη']);
            assert.match(await textOf(login.locator('.time')), greekTime);

            // The settings change: a line that says it, its fields folded under it and shown as a table.
            const change = page.locator('table.audit tbody tr[data-action="settings"]').first();
            assert.equal(await textOf(change.locator('.summary')), `Αλλαγή ρυθμίσεων: από το αρχείο ${file}, 1 πεδίο`);
            assert.equal(await textOf(change.locator('.program')), 'γραμμή εντολών');
            assert.equal(await change.locator('details').evaluate((d) => d.open), false);
            assert.ok((await change.boundingBox()).height < 80, 'a folded entry takes a line or two');
            await change.locator('details summary').click();
            assert.deepEqual(await change.locator('table.changes tbody td').allTextContents(), ['Αισθητήρας 2: Μέγιστο Όριο', '30,0', '31,5']);

            const search = async (what, check, arg) => {
                await page.getByRole('button', {name: 'Αναζήτηση'}).click();
                await waitFor(what, async () => (await rows.count()) > 0 && (await rows.evaluateAll(check, arg)), 10000);
            };
            await page.locator(`select[name=system] option[value="${serial}"]`).waitFor({state: 'attached'});
            await page.locator('select[name=system]').selectOption(serial);
            await search('the system\'s entries', (trs, s) => trs.every((tr) => tr.dataset.serial === s), serial);
            assert.ok(await page.locator('table.audit tbody tr[data-action="ack"]').count() >= 1);
            // By action (the trail's actions in words) and by person.
            await page.locator('select[name=system]').selectOption('');
            await page.locator('select[name=action]').selectOption({label: 'Αλλαγή ρυθμίσεων'});
            await search('the settings changes', (trs) => trs.every((tr) => tr.dataset.action === 'settings'));
            await page.locator('select[name=action]').selectOption('');
            await page.locator('input[name=person]').fill(accounts.operator.name);
            await search('the operator\'s entries', (trs, name) => trs.every((tr) => tr.querySelector('.person').textContent === name),
                accounts.operator.name);
            assert.deepEqual(page.errors, []);
            await page.context().close();
        });

        // A browser set to English still shows dates the Greek way; the system whose serial number
        // holds a blank is read like any other.
        test('in an English browser: Greek dates in the fields and the tables; a serial number with a blank from the events and history pages', {timeout: 2 * minute}, async () => {
            const page = await openPage(site, {locale: 'en-US'});
            await logIn(page, accounts.viewer);
            assert.equal(await page.evaluate(() => navigator.language), 'en-US');

            // The event log of that system: every event in words, the sensor by number and name.
            await page.goto(`${site.url}/#/events`);
            await page.locator(`select[name=system] option[value="${spaced}"]`).waitFor({state: 'attached'});
            await page.locator('select[name=system]').selectOption(spaced);
            await page.locator('select[name=ack]').selectOption('all');
            await page.getByRole('button', {name: 'Αναζήτηση'}).click();
            const leaving = page.locator('table.events tbody tr', {has: page.locator('td.source', {hasText: '1. ΨΥΓΕΙΟ'})}).first();
            await leaving.waitFor({timeout: minute});
            assert.equal(await textOf(leaving.locator('td.what')), 'Εκτός ορίων');
            assert.match(await textOf(leaving.locator('td.value')), /^\d+(,\d+)? °C$/);
            const listed = await page.locator('table.events tbody tr').evaluateAll((trs) => trs.map((tr) => ({
                serial: tr.dataset.serial, time: tr.querySelector('td.time').textContent, source: tr.querySelector('td.source').textContent,
                info: tr.querySelector('td.info').textContent})));
            for (const e of listed) {
                assert.equal(e.serial, spaced);
                assert.match(e.time, greekTime);
                assert.doesNotMatch(e.source, /^Πηγή/);
                // A code whose meaning is not known only with its label.
                assert.match(e.info, /^(|πληροφορία: .*|κωδικός κατάστασης: .*)$/);
            }
            // Dates typed the Greek way: the separators come by themselves; a date that does not
            // exist is refused in Greek.
            const from = page.locator('input[name=from]');
            await from.pressSequentially('010220260930');
            assert.equal(await from.inputValue(), '01/02/2026 09:30');
            await from.fill('31/02/2026 10:00');
            await page.getByRole('button', {name: 'Αναζήτηση'}).click();
            assert.equal(await textOf(page.locator('#from-error')), 'Η ημερομηνία 31/02/2026 δεν υπάρχει.');

            // The history: the period's fields the Greek way; then that system chosen.
            const to = Math.floor(nowWallSeconds() / 60) * 60;
            const start = to - 6 * 3600;
            const greek = (s) => wallTime(s).replace(/^(\d{4})-(\d{2})-(\d{2}) (\d{2}:\d{2}):00$/, '$3/$2/$1 $4');
            await page.goto(`${site.url}/#/history?serial=${serial}&sensors=1&from=${iso(start)}&to=${iso(to)}`);
            await page.locator('.plot canvas').waitFor({timeout: minute});
            assert.deepEqual([await page.locator('input[name=from]').inputValue(), await page.locator('input[name=to]').inputValue()],
                [greek(start), greek(to)]);
            const answered = historyAnswer(page);
            await page.locator('select[name=system]').selectOption(spaced);
            const response = await answered;
            assert.equal(response.status(), 200);
            assert.equal((await response.json()).serial, spaced);
            const csv = await page.request.get(`${site.url}${await page.getByRole('link', {name: 'CSV', exact: true}).getAttribute('href')}`);
            assert.equal(csv.status(), 200);
            assert.ok((await csv.text()).split('\r\n').slice(1, -1).every((line) => line.startsWith(`${spaced},1,`)), 'the CSV of that system');
            assert.deepEqual(page.errors, []);
            await page.context().close();
        });

        test('a viewer sees no request or acknowledge controls, and the API refuses them', async () => {
            const page = await openPage(site);
            await logIn(page, accounts.viewer);
            assert.equal(await page.locator('nav a', {hasText: 'Εντολές'}).count(), 0);
            assert.equal(await page.locator('nav a', {hasText: 'Χρήστες'}).count(), 0);
            await page.goto(`${site.url}/#/requests`);
            await page.locator('main.page .message-error').waitFor();
            assert.equal(await page.locator('input[name=code]').count(), 0);
            await page.goto(`${site.url}/#/events`);
            await page.locator('table.events').waitFor();
            assert.equal(await page.locator('table.events input[type=checkbox]').count(), 0);
            assert.equal(await page.getByRole('button', {name: 'Επιβεβαίωση επιλεγμένων'}).count(), 0);

            const {csrf} = await (await page.request.get(`${site.url}/api/session`)).json();
            const headers = {'X-CSRF-Token': csrf};
            for (const [path, data] of [
                ['/api/requests', {serial, type: 2, code: '1234', on: true}],
                ['/api/events/ack', {events: [{serial, number: 1}]}],
                ['/api/users', {name: 'kapoios', role: 'administrator', password: 'x-y-z-1234'}],
            ])
                assert.equal((await page.request.post(`${site.url}${path}`, {data, headers})).status(), 403, path);
            await page.context().close();
        });

        test('a change without the session\'s CSRF token is refused', async () => {
            const page = await openPage(site);
            await logIn(page, accounts.operator);
            const before = await site.db.rows('SELECT COUNT(*) AS n FROM Terminal_Requests WHERE TrmReq_Requesttype=$1', [2]);
            for (const headers of [{}, {'X-CSRF-Token': 'not-the-token'}]) {
                assert.equal((await page.request.post(`${site.url}/api/requests`,
                    {data: {serial, type: 2, code: '1234', on: true}, headers})).status(), 403);
                assert.equal((await page.request.post(`${site.url}/api/events/ack`,
                    {data: {events: [{serial, number: 1}]}, headers})).status(), 403);
                assert.equal((await page.request.post(`${site.url}/api/logout`, {headers})).status(), 403);
            }
            assert.deepEqual(await site.db.rows('SELECT COUNT(*) AS n FROM Terminal_Requests WHERE TrmReq_Requesttype=$1', [2]), before);
            // The session is still there: the refused log-out did not end it.
            assert.equal((await page.request.get(`${site.url}/api/session`)).status(), 200);
            await page.context().close();
        });

        test('a name with markup shows as typed', async () => {
            const name = '<script>alert(1)</script>';
            await site.db.rows('UPDATE Systems_Info SET SyI_Systemname=$1 WHERE SyI_Serialnumber=$2', [name, other]);
            const page = await openPage(site);
            await logIn(page, accounts.operator);
            const card = page.locator(`section.system[data-serial="${other}"]`);
            await waitForText(card.locator('.system-name'), name, minute);
            assert.equal(await page.locator('main script').count(), 0);
            await page.goto(`${site.url}/#/requests`);
            await waitFor('the system among the choices', async () =>
                (await textOf(page.locator(`select[name=system] option[value="${other}"]`))) === `${name} (${other})`, 10000);
            assert.deepEqual(page.dialogs, []);
            await page.context().close();
        });

        // The loggers fall silent here: every test after this one does without them.
        test('values of loggers that no longer answer: grey, with their age, which advances while the page is open', {timeout: 2 * minute}, async () => {
            const page = await openPage(site, {clock: true});
            await logIn(page, accounts.viewer);
            const card = page.locator(`section.system[data-serial="${serial}"]`);
            await waitForText(card.locator('.badges .badge').first(), 'Σε σύνδεση', minute);
            await site.sim.stop();
            const age = card.locator('.system-age');
            await age.waitFor({timeout: minute});
            const since = await age.getAttribute('data-since');
            const sinceText = wallTime(wallSeconds(since)).replace(/^(\d{4})-(\d{2})-(\d{2}) (\d{2}:\d{2}):\d{2}$/, '$3/$2/$1 $4');
            assert.match(await textOf(age), new RegExp(`^Τιμές μη τρέχουσες: τελευταία ενημέρωση πριν από \\d+ (δευτερόλεπτο|δευτερόλεπτα|λεπτό|λεπτά), ${sinceText}$`));
            // Every value grey, and none of them, nor anything else on the card, said to be normal.
            assert.equal(await card.locator('tr.sensor.stale').count(), await card.locator('tr.sensor').count());
            assert.equal(await card.locator('.badge-ok').count(), 0);
            assert.equal(await card.locator('tr.sensor', {hasText: 'Κανονική'}).count(), 0);
            assert.match(await card.getAttribute('class'), /system-stale/);
            // Five minutes on, the page says so by itself.
            await page.clock.fastForward('05:00');
            await waitFor('the age five minutes on', async () =>
                new RegExp(`^Τιμές μη τρέχουσες: τελευταία ενημέρωση πριν από [56] λεπτά, ${sinceText}$`).test(await textOf(age)), 10000);
            await page.context().close();
        });

        // Last: a throttle that counts by address would keep out every later log-in from here.
        test('log-in lock-out after repeated wrong passwords', async () => {
            const page = await openPage(site);
            let status = 0;
            for (let attempt = 0; attempt < 30 && status !== 429; attempt++) {
                const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/login');
                await page.locator('input[name=user]').fill(accounts.admin.name);
                await page.locator('input[name=password]').fill(`wrong-${attempt}`);
                await page.getByRole('button', {name: 'Σύνδεση'}).click();
                status = (await answered).status();
                assert.ok(status === 401 || status === 429, `answered ${status}`);
                await page.locator('.login-status .message-error').waitFor();
            }
            assert.equal(status, 429, 'locked out');
            assert.ok((await textOf(page.locator('.login-status .message-error'))).length > 0);
            // While locked out the right password does not let in either.
            const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/login');
            await page.locator('input[name=user]').fill(accounts.admin.name);
            await page.locator('input[name=password]').fill(accounts.admin.password);
            await page.getByRole('button', {name: 'Σύνδεση'}).click();
            assert.equal((await answered).status(), 429);
            assert.equal(await page.locator('header .user').count(), 0);
            const [logged] = await site.db.rows('SELECT COUNT(*) AS n FROM Audit_Trail WHERE AT_Action=$1', ['login-failed']);
            assert.ok(Number(logged.n) > 0);
            await page.context().close();
        });
    });
}
