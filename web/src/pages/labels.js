// Words for the states the loggers report; shared by the pages that show them.
import {el} from '../dom.js';
import {count} from '../format.js';

export const onlineText = {0: ['Εκτός σύνδεσης', 'bad'], 1: ['Σε σύνδεση', 'ok'], 2: ['Προγραμματίζεται τοπικά', 'warn']};

export function badge(text, kind) {
    return el('span', {class: ['badge', `badge-${kind}`], text});
}

export function onlineBadge(online) {
    const [text, kind] = onlineText[online] ?? ['Άγνωστη σύνδεση', 'warn'];
    return badge(text, kind);
}

// The logger's system alarm condition (0..9): 0 is no alarm; 1..9 are the logger's own alarm states,
// whose meaning the logger's set-up gives.
export function alarmBadge(alarm) {
    if (alarm === null || alarm === undefined) return badge('Συναγερμός συστήματος: —', 'none');
    return alarm === 0 ? badge('Χωρίς συναγερμό συστήματος', 'off') : badge(`Συναγερμός συστήματος: κατάσταση ${alarm}`, 'alarm');
}

export function relayBadge(relay) {
    if (relay === null || relay === undefined) return badge('Ρελέ B: —', 'none');
    return badge(relay ? 'Ρελέ B: ενεργό' : 'Ρελέ B: ανενεργό', relay ? 'on' : 'off');
}

// States of values that are not current are told in grey, and none of them as normal: the last
// known trouble stays in sight, but nothing claims that all is well now.
function asStale(states, none) {
    const kept = states.filter(([, kind]) => kind !== 'ok' && kind !== 'none').map(([text]) => [text, 'none']);
    return kept.length ? kept : [[none, 'none']];
}

// A sensor's state, in colour and in words; live fields are null before the server wrote them.
export function sensorStates(sensor, stale = false) {
    if (sensor.value === null && sensor.outOfBounds === null) return [['Χωρίς τρέχουσα τιμή', 'none']];
    const states = [];
    if (sensor.notPowered) states.push(['Χωρίς τροφοδοσία', 'unpowered']);
    if (sensor.outOfBounds) states.push(['Εκτός ορίων', 'out']);
    if (sensor.alarm) states.push(['Συναγερμός', 'alarm']);
    if (!states.length) states.push(['Κανονική', 'ok']);
    return stale ? asStale(states, 'Μη τρέχουσα τιμή') : states;
}

export function powerStates(channel, stale = false) {
    if (channel.fault === null && channel.condition === null) return [['Χωρίς τρέχουσα κατάσταση', 'none']];
    const states = [channel.condition ? ['Τάση παρούσα', 'ok'] : ['Τάση απούσα', 'out']];
    if (channel.fault) states.push(['Βλάβη', 'alarm']);
    return stale ? asStale(states, 'Μη τρέχουσα κατάσταση') : states;
}

// What is wrong with a system, in words, for its card's header: sensors out of their limits or in
// alarm, faults, the logger's alarm condition, power channels without mains or faulty. Empty: nothing.
export function systemTroubles(system) {
    const sensors = (test) => system.sensors.filter(test).length;
    const out = sensors((s) => s.outOfBounds);
    const alarm = sensors((s) => s.alarm);
    const unpowered = sensors((s) => s.notPowered);
    const noMains = system.power.filter((p) => p.condition === 0).length;
    const powerFaults = system.power.filter((p) => p.fault).length;
    const troubles = [];
    if (out) troubles.push(`${count(out, 'αισθητήρας', 'αισθητήρες')} εκτός ορίων`);
    if (alarm) troubles.push(`${count(alarm, 'αισθητήρας', 'αισθητήρες')} σε συναγερμό`);
    if (unpowered) troubles.push(`${count(unpowered, 'αισθητήρας', 'αισθητήρες')} χωρίς τροφοδοσία`);
    if (system.faults) troubles.push(`Ενεργές βλάβες: ${system.faults}`);
    if (system.alarm) troubles.push(`Συναγερμός συστήματος: κατάσταση ${system.alarm}`);
    if (noMains) troubles.push(`Τάση απούσα: ${count(noMains, 'κανάλι', 'κανάλια')} τροφοδοσίας`);
    if (powerFaults) troubles.push(`Βλάβη τροφοδοσίας: ${count(powerFaults, 'κανάλι', 'κανάλια')}`);
    return troubles;
}

// A system by name and serial number, the serial number never broken over two lines.
export function systemLabel(name, serial) {
    const tail = el('span', {class: 'nowrap', text: name ? `(${serial})` : serial});
    return name ? [`${name} `, tail] : [tail];
}

export function powerName(channel) {
    if (channel.name) return `${channel.number}. ${channel.name}`;
    return channel.number === 1 ? '1. Τροφοδοσία καταγραφικού' : `Τάση ${channel.number}`;
}
