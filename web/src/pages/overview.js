import {clear, el, message, table} from '../dom.js';
import {agoText, browserNow, secondsOf, sensorName, showMinute, showReading, showTime, systemName} from '../format.js';
import {subscribe} from '../live.js';
import {alarmBadge, badge, onlineBadge, powerName, powerStates, relayBadge, sensorStates, systemTroubles} from './labels.js';

// A stale system's age is counted again this often while the page is open.
const ageTickMs = 10000;

function greyed(badgeNode) {
    badgeNode.className = badgeNode.className.replace(/badge-\w+/g, 'badge-none');
    return badgeNode;
}

function states(list) {
    return el('span', {class: 'states'}, list.map(([text, kind]) => badge(text, kind)));
}

// A contact has no number for a limit: the logger judges it open or closed (db/SensorTypes.h: "alarm
// when open" is a maximum of 0).
function contactLimit(s) {
    return s.minUsed ? 'Εκτός ορίων όταν κλειστή' : s.maxUsed ? 'Εκτός ορίων όταν ανοιχτή' : '—';
}

function limitCells(s) {
    if (s.kind === 'contact') return [el('td', {class: 'limit', text: contactLimit(s), attrs: {colspan: 2}})];
    return [s.min, s.max].map((value, i) =>
        el('td', {class: 'num limit', text: [s.minUsed, s.maxUsed][i] ? showReading(value, s) : '—'}));
}

// The limits in one line, under the name where a phone has no room for their columns.
function limitsLine(s) {
    if (s.kind === 'contact') return contactLimit(s);
    if (!s.minUsed && !s.maxUsed) return 'Χωρίς όρια';
    const low = s.minUsed ? showReading(s.min, s) : '—';
    const high = s.maxUsed ? showReading(s.max, s) : '—';
    return `Όρια: ${low} έως ${high}`;
}

// The age of values that are not current, in words and as a time: "τελευταία ενημέρωση πριν από 5
// λεπτά, 14/12/2026 10:21".
export function ageText(since, now) {
    if (!since) return 'Τιμές μη τρέχουσες: τελευταία ενημέρωση άγνωστη';
    return `Τιμές μη τρέχουσες: τελευταία ενημέρωση ${agoText(now - secondsOf(since))}, ${showMinute(since)}`;
}

function systemCard(system, now) {
    const stale = !!system.stale;
    const worst = (list) => list.some(([, k]) => k === 'alarm') ? 'alarm' : list.some(([, k]) => k === 'out' || k === 'unpowered') ? 'out' : '';
    const sensorRows = system.sensors.map((s) => {
        const list = sensorStates(s, stale);
        return el('tr', {class: ['sensor', !stale && worst(list) && `row-${worst(list)}`, stale && 'stale'],
            attrs: {'data-sensor': s.number, 'data-kind': s.kind}},
        el('td', {class: 'name'}, sensorName(s), el('span', {class: 'limits-line', text: limitsLine(s)})),
        el('td', {class: 'value num', text: s.valueText ?? showReading(s.value, s)}),
        ...limitCells(s),
        el('td', {}, states(list)));
    });
    const powerRows = system.power.map((p) => {
        const list = powerStates(p, stale);
        return el('tr', {class: ['power', !stale && worst(list) && `row-${worst(list)}`, stale && 'stale'], attrs: {'data-power': p.number}},
            el('td', {class: 'name', text: powerName(p)}),
            el('td', {}, states(list)));
    });
    const troubles = systemTroubles(system);
    const headState = troubles.length ? 'alarm' : stale ? 'stale' : 'ok';
    return el('section', {class: ['system', `system-${headState}`, stale && 'system-stale'], attrs: {'data-serial': system.serial}},
        el('header', {class: ['system-head', `head-${headState}`]},
            el('h2', {},
                system.number !== null && system.number !== undefined ? el('span', {class: 'system-number', text: `${system.number}.`}) : null,
                el('span', {class: 'system-name', text: systemName(system)})),
            el('p', {class: 'system-state', text: troubles.length ? troubles.join(' · ') : stale ? 'Χωρίς τρέχουσες τιμές' : 'Όλα εντός ορίων'}),
            stale ? el('p', {class: 'system-age', text: ageText(system.since, now), attrs: {'data-since': system.since ?? ''}}) : null),
        el('div', {class: 'system-id'},
            el('span', {class: 'serial', text: system.serial}),
            el('span', {class: 'model', text: system.model ?? ''}),
            el('span', {class: 'clock', text: `Ρολόι: ${showTime(system.clock)}`})),
        el('div', {class: 'badges'},
            onlineBadge(system.online),
            // What the logger said last; grey while it is not current, never a green "all is well".
            [alarmBadge(system.alarm),
                relayBadge(system.relayB),
                system.faults ? el('a', {href: '#/faults', class: 'badge badge-alarm faults', text: `Ενεργές βλάβες: ${system.faults}`})
                              : badge('Χωρίς βλάβες', 'ok')].map((b) => (stale ? greyed(b) : b))),
        sensorRows.length ? table(['Αισθητήρας', 'Τιμή', ['Κάτω όριο', 'limit'], ['Άνω όριο', 'limit'], 'Κατάσταση'], sensorRows, {class: 'sensors'})
                          : el('p', {class: 'empty', text: 'Κανένας αισθητήρας σε χρήση.'}),
        powerRows.length ? table(['Κανάλι τροφοδοσίας', 'Κατάσταση'], powerRows, {class: 'power-table'}) : null);
}

export function render(container, data, now) {
    // A database that cannot be read shows as such: the last values would look current but are not.
    if (data.database === 'error')
        return clear(container, message(`Σφάλμα βάσης δεδομένων: οι τρέχουσες τιμές δεν είναι διαθέσιμες. ${data.databaseError ?? ''}`, 'error'));
    if (!data.systems.length)
        return clear(container, message('Δεν υπάρχουν καταχωρημένα συστήματα.'));
    return clear(container,
        el('p', {class: 'updated', text: `Ενημέρωση: ${showTime(data.time)}`}),
        el('div', {class: 'systems'}, data.systems.map((s) => systemCard(s, now))));
}

export function mount(page) {
    const body = el('div', {class: 'overview'}, message('Αναμονή για τις τρέχουσες τιμές…'));
    page.append(body);
    // The station's clock as far as the page knows it: the browser's, never behind the station's
    // last reading (a browser whose clock is slow would show values younger than they are).
    let stationTime = NaN;
    const now = () => Math.max(browserNow(), Number.isNaN(stationTime) ? -Infinity : stationTime);
    const stop = subscribe('overview', (data) => {
        stationTime = secondsOf(data.time);
        render(body, data, now());
    });
    const ticker = setInterval(() => {
        for (const line of body.querySelectorAll('.system-age[data-since]'))
            line.textContent = ageText(line.dataset.since, now());
    }, ageTickMs);
    return () => {
        stop();
        clearInterval(ticker);
    };
}
