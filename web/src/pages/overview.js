import {clear, el, message, table} from '../dom.js';
import {sensorName, showTime, showValue, systemName} from '../format.js';
import {subscribe} from '../live.js';
import {alarmBadge, badge, onlineBadge, powerName, powerStates, relayBadge, sensorStates} from './labels.js';

function limit(value, used) {
    return used ? showValue(value) : '—';
}

function states(list) {
    return el('span', {class: 'states'}, list.map(([text, kind]) => badge(text, kind)));
}

function systemCard(system) {
    const worst = (list) => list.some(([, k]) => k === 'alarm') ? 'alarm' : list.some(([, k]) => k === 'out' || k === 'unpowered') ? 'out' : '';
    const sensorRows = system.sensors.map((s) => {
        const list = sensorStates(s);
        return el('tr', {class: ['sensor', worst(list) && `row-${worst(list)}`], attrs: {'data-sensor': s.number}},
            el('td', {class: 'name', text: sensorName(s)}),
            el('td', {class: 'value num', text: showValue(s.value)}),
            el('td', {class: 'num', text: limit(s.min, s.minUsed)}),
            el('td', {class: 'num', text: limit(s.max, s.maxUsed)}),
            el('td', {}, states(list)));
    });
    const powerRows = system.power.map((p) => {
        const list = powerStates(p);
        return el('tr', {class: ['power', worst(list) && `row-${worst(list)}`], attrs: {'data-power': p.number}},
            el('td', {class: 'name', text: powerName(p)}),
            el('td', {}, states(list)));
    });
    return el('section', {class: ['system', system.online === 1 ? '' : 'system-offline'], attrs: {'data-serial': system.serial}},
        el('header', {class: 'system-head'},
            el('h2', {class: 'system-name', text: systemName(system)}),
            el('div', {class: 'system-id'},
                el('span', {class: 'serial', text: system.serial}),
                el('span', {class: 'model', text: system.model ?? ''}),
                el('span', {class: 'clock', text: `Ρολόι: ${showTime(system.clock)}`})),
            el('div', {class: 'badges'},
                onlineBadge(system.online),
                alarmBadge(system.alarm),
                relayBadge(system.relayB),
                system.faults ? el('a', {href: '#/faults', class: 'badge badge-alarm faults', text: `Ενεργές βλάβες: ${system.faults}`})
                              : badge('Χωρίς βλάβες', 'ok'))),
        sensorRows.length ? table(['Αισθητήρας', 'Τιμή', 'Κάτω όριο', 'Άνω όριο', 'Κατάσταση'], sensorRows, {class: 'sensors'})
                          : el('p', {class: 'empty', text: 'Κανένας αισθητήρας σε χρήση.'}),
        powerRows.length ? table(['Κανάλι τροφοδοσίας', 'Κατάσταση'], powerRows, {class: 'power-table'}) : null);
}

export function render(container, data) {
    // A database that cannot be read shows as such: the last values would look current but are not.
    if (data.database === 'error')
        return clear(container, message(`Σφάλμα βάσης δεδομένων: οι τρέχουσες τιμές δεν είναι διαθέσιμες. ${data.databaseError ?? ''}`, 'error'));
    if (!data.systems.length)
        return clear(container, message('Δεν υπάρχουν καταχωρημένα συστήματα.'));
    return clear(container,
        el('p', {class: 'updated', text: `Ενημέρωση: ${showTime(data.time)}`}),
        el('div', {class: 'systems'}, data.systems.map(systemCard)));
}

export function mount(page) {
    const body = el('div', {class: 'overview'}, message('Αναμονή για τις τρέχουσες τιμές…'));
    page.append(body);
    return subscribe('overview', (data) => render(body, data));
}
