// The whole station as a site runs it, for the browser tests: the logger simulator
// (valcorin-loggersim), the server (valcorin-server --service) scanning it into a database of its
// own (an SQLite file, or a PostgreSQL database of the test server), the station (valcorin-web)
// on a free port of 127.0.0.1, and Debian's Chromium driven by playwright-core.
import {spawn} from 'node:child_process';
import {once} from 'node:events';
import fs from 'node:fs/promises';
import {createRequire} from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

export const sourceDir = process.env.VALCORIN_SOURCE_DIR ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const binaryDir = process.env.VALCORIN_BINARY_DIR ?? path.join(sourceDir, 'build');
// The packages come from the station's own npm install in the build tree.
const require = createRequire(path.join(binaryDir, 'web', 'package.json'));
const {chromium} = require('playwright-core');
const pg = require('pg');

export const programs = {
    sim: path.join(binaryDir, 'sim/program/valcorin-loggersim'),
    server: path.join(binaryDir, 'src/app/valcorin-server'),
    station: path.join(binaryDir, 'src/station/valcorin-web'),
};
const dbPassword = 'tkvrmplw4062';

// Polls an (async) condition until it holds; its last value, or a failure naming what was awaited.
export async function waitFor(what, condition, ms = 30000, interval = 100) {
    const deadline = Date.now() + ms;
    let last;
    for (;;) {
        try {
            last = await condition();
            if (last) return last;
        } catch (error) {
            last = error;
        }
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last?.message ?? JSON.stringify(last)})`);
        await new Promise((resolve) => setTimeout(resolve, interval));
    }
}

async function freePort() {
    const server = net.createServer();
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const {port} = server.address();
    server.close();
    await once(server, 'close');
    return port;
}

// A child process whose output is kept (and logged to a file) and whose lines can be awaited.
class Child {
    constructor(name, program, args, {env, cwd, logDir}) {
        this.name = name;
        this.out = '';
        this.process = spawn(program, args, {env: {...process.env, ...env}, cwd, stdio: ['pipe', 'pipe', 'pipe']});
        this.exited = once(this.process, 'exit');
        this.log = fs.open(path.join(logDir, `${name}.log`), 'w');
        const keep = async (chunk) => {
            this.out += chunk.toString();
            (await this.log).write(chunk);
        };
        this.process.stdout.on('data', keep);
        this.process.stderr.on('data', (chunk) => this.log.then((f) => f.write(chunk)));
        this.process.stdin.on('error', () => {});
    }
    running() {
        return this.process.exitCode === null && this.process.signalCode === null;
    }
    async line(pattern, ms = 15000) {
        return waitFor(`${this.name}: ${pattern}`, () => {
            if (!this.running() && !pattern.test(this.out)) throw new Error(`${this.name} ended: ${this.out}`);
            return this.out.split('\n').find((l) => pattern.test(l));
        }, ms, 20);
    }
    // Ends the program (a test may end it before the site ends); once only.
    stop() {
        this.stopped ??= (async () => {
            if (this.running()) {
                this.process.kill('SIGTERM');
                const timer = setTimeout(() => this.process.kill('SIGKILL'), 10000);
                await this.exited;
                clearTimeout(timer);
            }
            await (await this.log).close();
        })();
        return this.stopped;
    }
}

// Runs a program to its end; its standard output, or a failure with what it said.
async function run(program, args, {input, env} = {}) {
    const child = spawn(program, args, {env: {...process.env, ...env}, stdio: ['pipe', 'pipe', 'pipe']});
    let out = '';
    let err = '';
    child.stdout.on('data', (c) => (out += c));
    child.stderr.on('data', (c) => (err += c));
    // A program that ends without reading its input must not take the test down with it.
    child.stdin.on('error', () => {});
    child.stdin.end(input ?? '');
    const [code] = await once(child, 'exit');
    if (code !== 0) throw new Error(`${path.basename(program)} ${args.join(' ')} ended ${code}: ${err}${out}`);
    return out;
}

// SQL with $1, $2 … placeholders, bound on both engines.
class SqliteDb {
    constructor(file) {
        this.file = file;
    }
    static literal(value) {
        if (value === null || value === undefined) return 'NULL';
        if (typeof value === 'number') return String(value);
        return `'${String(value).replaceAll("'", "''")}'`;
    }
    async rows(sql, params = []) {
        const script = [
            '.timeout 5000',
            ...params.map((p, i) => `.parameter set $${i + 1} ${SqliteDb.literal(p)}`),
            `${sql};`,
        ].join('\n');
        const out = await run('sqlite3', ['-json', this.file], {input: script});
        return out.trim() ? JSON.parse(out) : [];
    }
    async exec(script) {
        await run('sqlite3', [this.file], {input: `.timeout 5000\n${script}\n`});
    }
    async close() {}
}

class PgDb {
    constructor(config) {
        this.client = new pg.Client(config);
        // Dates stay the wall-clock texts the database holds, as on SQLite.
        this.client.setTypeParser(1114, (text) => text);
        this.client.setTypeParser(700, (text) => Number(text));
        this.client.setTypeParser(701, (text) => Number(text));
    }
    async rows(sql, params = []) {
        return (await this.client.query(sql, params)).rows;
    }
    async exec(script) {
        await this.client.query(script);
    }
    async close() {
        await this.client.end();
    }
}

export const pgServer = process.env.VALCORIN_TEST_PG_HOST
    ? {host: process.env.VALCORIN_TEST_PG_HOST, port: Number(process.env.VALCORIN_TEST_PG_PORT || 5432)}
    : null;

// The test site: three eight-sensor loggers on the device-server port of each, one with a day and a
// half of five-minute records behind it, with limits on its first two sensors and a door contact;
// the others with the simulator's own sensors (temperatures, a contact, %RH, bar, ppm), the third
// with a blank in its serial number, a name that comes first in the alphabet but last by number, and
// a sensor out of its limits all along.
export const scenario = {
    speedup: 1,
    loggers: [
        {serial: 'VCT-00901', model: 'VALCORIN-2', tcp: 0, backlogHours: 36, systemNumber: 1, securityCode: '1234',
            systemName: 'ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ',
            sensors: [
                {number: 1, name: 'ΘΑΛΑΜΟΣ 1', rate: 5, max: 8, min: 0, maxUsed: true, minUsed: true, level: 4.5},
                {number: 2, name: 'ΘΑΛΑΜΟΣ 2', rate: 5, max: 30, min: 10, maxUsed: true, minUsed: true, level: 21},
                // A contact out of its limits when open, sampled every minute, so that a held reading is
                // judged soon.
                {number: 3, name: 'ΠΟΡΤΑ', rate: 1, maxUsed: true, minUsed: false, alarmOnOpen: true},
            ]},
        {serial: 'VCT-00902', model: 'VALCORIN-2', tcp: 0, backlogPages: 1, systemNumber: 2, securityCode: '5678',
            systemName: 'ΕΡΓΑΣΤΗΡΙΟ'},
        {serial: 'VCT 00903', model: 'VALCORIN-2', tcp: 0, backlogPages: 1, systemNumber: 3, securityCode: '1234',
            systemName: 'ΑΠΟΘΗΚΗ',
            // Above its limit from the start: an event of its leaving in the event log, always.
            sensors: [{number: 1, name: 'ΨΥΓΕΙΟ', level: 12, max: 7, maxUsed: true}]},
    ],
};

export const accounts = {
    admin: {name: 'diaxeiristis', role: 'administrator', password: 'Admin-pass-1'},
    operator: {name: 'xeiristis', role: 'operator', password: 'Oper-pass-2'},
    viewer: {name: 'theatis', role: 'viewer', password: 'View-pass-3'},
};

// Starts the whole site on the engine ('sqlite' or 'postgresql'); stop() ends it and removes it.
export async function startSite(engine = 'sqlite') {
    const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'valcorin-browser-'));
    const site = {dir, engine, children: [], async stop() {
        await site.browser?.close();
        for (const child of site.children.reverse()) await child.stop();
        await site.db?.close();
        if (site.dropDatabase) await site.dropDatabase();
        if (!process.env.VALCORIN_KEEP_SITE) await fs.rm(dir, {recursive: true, force: true});
    }};
    const logDir = dir;
    const start = (name, program, args, env = {}) => {
        const child = new Child(name, program, args, {env, cwd: dir, logDir});
        site.children.push(child);
        return child;
    };
    try {
        await fs.mkdir(path.join(dir, 'run'), {mode: 0o700});
        await fs.mkdir(path.join(dir, 'config/valcorin-server'), {recursive: true});

        // The loggers, and the rows that register them.
        await fs.writeFile(path.join(dir, 'scenario.json'), JSON.stringify(scenario));
        site.sim = start('loggersim', programs.sim, ['--scenario', path.join(dir, 'scenario.json'), '--registry-sql']);
        await site.sim.line(/^READY$/);
        const inserts = site.sim.out.split('\n').filter((l) => l.startsWith('INSERT ')).join('\n');

        const settings = path.join(dir, 'config/valcorin-server/settings.ini');
        site.settings = settings;
        let database;
        if (engine === 'sqlite') {
            const file = path.join(dir, 'vcdb.db');
            await run(programs.server, ['--init-database', file]);
            site.db = new SqliteDb(file);
            await site.db.exec(inserts);
            database = `DBType=0\nDBFile=${file}\nDBDataSource=\nDBServerIP=\nDBServerPORT=`;
        } else {
            if (!pgServer) throw new Error('VALCORIN_TEST_PG_HOST is not set');
            const name = `vcbrowser_${process.pid}_${Date.now()}`;
            const admin = new PgDb({...pgServer, user: 'valcorin', password: dbPassword, database: 'postgres'});
            await admin.client.connect();
            await admin.exec(`CREATE DATABASE ${name}`);
            site.dropDatabase = async () => {
                await admin.exec(`DROP DATABASE IF EXISTS ${name} WITH (FORCE)`);
                await admin.close();
            };
            site.db = new PgDb({...pgServer, user: 'valcorin', password: dbPassword, database: name});
            await site.db.client.connect();
            await site.db.exec(await fs.readFile(path.join(sourceDir, 'schema/postgresql.sql'), 'utf8'));
            await site.db.exec(inserts);
            database = `DBType=2\nDBFile=\nDBDataSource=${name}\nDBServerIP=${pgServer.host}\nDBServerPORT=${pgServer.port}`;
        }
        const port = await freePort();
        site.url = `http://127.0.0.1:${port}`;
        await fs.writeFile(settings, [
            '[AppSettings]', 'Init=1', 'AutoConnect=1', database, '',
            '[SPS]', 'SP1=1234', '',
            '[Station]', `Listen=127.0.0.1:${port}`, 'PingTimeoutSeconds=35', '',
        ].join('\n'));
        const env = {XDG_CONFIG_HOME: path.join(dir, 'config'), XDG_RUNTIME_DIR: path.join(dir, 'run')};
        site.env = env;

        // The station's tables and its users.
        await run(programs.station, ['--upgrade-database', '--settings', settings], {env});
        for (const a of Object.values(accounts))
            await run(programs.station, ['--add-user', a.name, '--role', a.role, '--settings', settings], {env, input: `${a.password}\n`});

        site.server = start('server', programs.server, ['--service', '--settings', settings], env);
        site.station = start('station', programs.station, ['--settings', settings], env);
        await waitFor('the station to answer', async () => {
            if (!site.station.running()) throw new Error(`the station ended: ${site.station.out}`);
            const response = await fetch(`${site.url}/api/session`).catch(() => null);
            return response && response.status === 401;
        }, 20000);

        site.browser = await chromium.launch({executablePath: '/usr/bin/chromium', headless: true,
            args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage']});
        return site;
    } catch (error) {
        await site.stop();
        throw error;
    }
}

// A browser context of its own (cookies of its own) on the site, in the browser's language given
// (the pages speak Greek whatever it is); `dialogs` collects any dialog that a page opens (a script
// of the database's text run by the page would show here). With `clock`, the page's clock can be
// moved on (page.clock.fastForward).
export async function openPage(site, {width = 1280, height = 900, locale = 'el-GR', clock = false} = {}) {
    const context = await site.browser.newContext({viewport: {width, height}, acceptDownloads: true, locale});
    if (clock) await context.clock.install();
    const page = await context.newPage();
    page.dialogs = [];
    page.on('dialog', (dialog) => {
        page.dialogs.push(dialog.message());
        dialog.dismiss();
    });
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    await page.goto(site.url);
    return page;
}

export async function logIn(page, account) {
    await page.locator('input[name=user]').fill(account.name);
    await page.locator('input[name=password]').fill(account.password);
    await page.getByRole('button', {name: 'Σύνδεση'}).click();
    await page.locator('header .user').waitFor();
}

// The server's command line on the site's settings, beside its running service (which pauses for
// a command that talks to a logger); its standard output.
export function serverCommand(site, ...args) {
    return run(programs.server, ['--settings', site.settings, ...args], {env: site.env});
}

// Commands to the simulated loggers (see valcorin-loggersim --help); the answer line.
export async function simCommand(site, line) {
    const before = site.sim.out.length;
    site.sim.process.stdin.write(`${line}\n`);
    return waitFor(`the answer to "${line}"`, () => {
        const fresh = site.sim.out.slice(before).split('\n');
        return fresh.length > 1 ? fresh[0] : null;
    }, 5000, 20);
}

// Local wall-clock texts, as the database keeps them, and their seconds read as UTC (the plot's axis).
export function wallTime(seconds) {
    return new Date(seconds * 1000).toISOString().slice(0, 19).replace('T', ' ');
}
export function wallSeconds(text) {
    return Date.parse(`${String(text).replace(' ', 'T').slice(0, 19)}Z`) / 1000;
}
export function nowWallSeconds() {
    const d = new Date();
    return Math.floor(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds()) / 1000);
}
