// The filters a paged list shares: a system (those of the overview) and a period.
import {get} from '../api.js';
import {checkPeriod, dateTimeField} from '../datetime.js';
import {el, field} from '../dom.js';
import {systemName, timeOf} from '../format.js';

export function listFilters() {
    const system = el('select', {name: 'system'}, el('option', {value: '', text: 'Όλα τα συστήματα'}));
    const from = dateTimeField('Από', {name: 'from'});
    const to = dateTimeField('Έως', {name: 'to'});
    get('/api/overview').then((overview) => {
        for (const s of overview.systems ?? []) system.append(el('option', {value: s.serial, text: `${systemName(s)} (${s.serial})`}));
    }, () => {});
    const wall = (f) => (Number.isNaN(f.seconds()) ? '' : timeOf(f.seconds()));
    return {
        fields: [field('Σύστημα', system), from.label, to.label],
        // Whether the period can be asked for; the fields say what is wrong.
        check: () => checkPeriod(from, to),
        params: () => ({serial: system.value, from: wall(from), to: wall(to)}),
    };
}
