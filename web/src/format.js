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

function pad(n) {
    return String(n).padStart(2, '0');
}

// The plot's time axis in the day/month order and 24-hour clock of Greek readers, whatever the
// browser's language: hours and minutes, the day and month under the first tick and under each that
// starts a new day (the period's full dates stand above the plot); days as DD/MM when the ticks are a
// day or more apart, years when they are a year apart. The seconds are wall-clock time read as UTC.
export function timeTicks(splits, increment) {
    let day = null;
    return splits.map((t) => {
        const d = new Date(t * 1000);
        const date = `${pad(d.getUTCDate())}/${pad(d.getUTCMonth() + 1)}`;
        if (increment >= 86400) return increment >= 365 * 86400 ? String(d.getUTCFullYear()) : date;
        const clock = `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}${increment < 60 ? `:${pad(d.getUTCSeconds())}` : ''}`;
        const shown = date === day ? clock : `${clock}\n${date}`;
        day = date;
        return shown;
    });
}

// Without the seconds: "14/12/2026 10:21".
export function showMinute(time) {
    return showTime(time).slice(0, 16);
}

const numberFormat = new Intl.NumberFormat('el-GR', {maximumFractionDigits: 2, useGrouping: false});

export function showValue(value) {
    if (value === null || value === undefined || Number.isNaN(Number(value))) return '—';
    return numberFormat.format(Number(value));
}

// A value of a sensor of that kind and unit as the pages show it: "25,4 °C", a contact's state in
// words (a reading of 1 is open, 0 closed: db/SensorTypes.h), "—" for none.
export function showReading(value, {kind, unit} = {}) {
    if (value === null || value === undefined || Number.isNaN(Number(value))) return '—';
    if (kind === 'contact') return Number(value) >= 0.5 ? 'Ανοιχτή' : 'Κλειστή';
    return unit ? `${showValue(value)} ${unit}` : showValue(value);
}

// "1 αισθητήρας", "2 αισθητήρες".
export function count(n, one, many) {
    return `${n} ${n === 1 ? one : many}`;
}

// How long ago, in words: "πριν από 5 λεπτά".
export function agoText(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    if (s < 60) return `πριν από ${count(s, 'δευτερόλεπτο', 'δευτερόλεπτα')}`;
    if (s < 3600) return `πριν από ${count(Math.floor(s / 60), 'λεπτό', 'λεπτά')}`;
    if (s < 2 * 86400) {
        const h = Math.floor(s / 3600);
        const m = Math.floor((s % 3600) / 60);
        return `πριν από ${count(h, 'ώρα', 'ώρες')}${m ? ` και ${count(m, 'λεπτό', 'λεπτά')}` : ''}`;
    }
    return `πριν από ${count(Math.floor(s / 86400), 'ημέρα', 'ημέρες')}`;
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
