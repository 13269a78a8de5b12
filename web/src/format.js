// Times travel as the database keeps them, local wall-clock time without a zone
// ("YYYY-MM-DDTHH:MM:SS"); the pages never move them between zones. Where a time must be counted
// (the plot's axis, the quick periods), it is read as if it were UTC, as the history answer does.

export function showTime(time) {
    if (!time) return '—';
    const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?/.exec(time);
    if (!m) return String(time);
    return `${m[3]}/${m[2]}/${m[1]} ${m[4]}:${m[5]}:${m[6] ?? '00'}`;
}

export function secondsOf(time) {
    const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?/.exec(time || '');
    if (!m) return NaN;
    return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] ?? 0)) / 1000;
}

export function timeOf(seconds) {
    return new Date(Math.round(seconds) * 1000).toISOString().slice(0, 19);
}

// The wall clock of the browser, as a time of the same kind.
export function browserNow() {
    const d = new Date();
    return Date.UTC(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds()) / 1000;
}

// <input type="datetime-local"> speaks "YYYY-MM-DDTHH:MM[:SS]".
export function inputValue(seconds) {
    return timeOf(seconds).slice(0, 19);
}

const numberFormat = new Intl.NumberFormat('el-GR', {maximumFractionDigits: 2, useGrouping: false});

export function showValue(value) {
    if (value === null || value === undefined || Number.isNaN(Number(value))) return '—';
    return numberFormat.format(Number(value));
}

export function systemName(system) {
    return system && system.name ? system.name : 'Ανώνυμο σύστημα';
}

export function sensorName(sensor) {
    return sensor.name ? `${sensor.number}. ${sensor.name}` : `Αισθητήρας ${sensor.number}`;
}

export const roleNames = {viewer: 'Παρατηρητής', operator: 'Χειριστής', administrator: 'Διαχειριστής'};
const roleRank = {viewer: 1, operator: 2, administrator: 3};

export function hasRole(session, role) {
    return !!session && (roleRank[session.role] ?? 0) >= roleRank[role];
}
