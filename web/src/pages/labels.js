// Words for the states the loggers report; shared by the pages that show them.
import {el} from '../dom.js';

export const onlineText = {0: ['Εκτός σύνδεσης', 'bad'], 1: ['Σε σύνδεση', 'ok'], 2: ['Προγραμματίζεται τοπικά', 'warn']};

export function badge(text, kind) {
    return el('span', {class: ['badge', `badge-${kind}`], text});
}

export function onlineBadge(online) {
    const [text, kind] = onlineText[online] ?? ['Άγνωστη σύνδεση', 'warn'];
    return badge(text, kind);
}

export function alarmBadge(alarm) {
    if (alarm === null || alarm === undefined) return badge('Συναγερμός: —', 'none');
    return badge(`Κατάσταση συναγερμού: ${alarm}`, alarm === 0 ? 'off' : 'alarm');
}

export function relayBadge(relay) {
    if (relay === null || relay === undefined) return badge('Ρελέ B: —', 'none');
    return badge(relay ? 'Ρελέ B: ενεργό' : 'Ρελέ B: ανενεργό', relay ? 'on' : 'off');
}

// A sensor's state, in colour and in words; live fields are null before the server wrote them.
export function sensorStates(sensor) {
    if (sensor.value === null && sensor.outOfBounds === null) return [['Χωρίς τρέχουσα τιμή', 'none']];
    const states = [];
    if (sensor.notPowered) states.push(['Χωρίς τροφοδοσία', 'unpowered']);
    if (sensor.outOfBounds) states.push(['Εκτός ορίων', 'out']);
    if (sensor.alarm) states.push(['Συναγερμός', 'alarm']);
    if (!states.length) states.push(['Κανονική', 'ok']);
    return states;
}

export function powerStates(channel) {
    if (channel.fault === null && channel.condition === null) return [['Χωρίς τρέχουσα κατάσταση', 'none']];
    const states = [channel.condition ? ['Τάση παρούσα', 'ok'] : ['Τάση απούσα', 'out']];
    if (channel.fault) states.push(['Βλάβη', 'alarm']);
    return states;
}

export function powerName(channel) {
    if (channel.name) return `${channel.number}. ${channel.name}`;
    return channel.number === 1 ? '1. Τροφοδοσία καταγραφικού' : `Τάση ${channel.number}`;
}
