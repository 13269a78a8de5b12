// The filters a paged list shares: a system (those of the overview) and a period.
import {get} from '../api.js';
import {el, field} from '../dom.js';
import {secondsOf, systemName, timeOf} from '../format.js';

export function listFilters() {
    const system = el('select', {name: 'system'}, el('option', {value: '', text: 'Όλα τα συστήματα'}));
    const from = el('input', {type: 'datetime-local', name: 'from', step: 1});
    const to = el('input', {type: 'datetime-local', name: 'to', step: 1});
    get('/api/overview').then((overview) => {
        for (const s of overview.systems ?? []) system.append(el('option', {value: s.serial, text: `${systemName(s)} (${s.serial})`}));
    }, () => {});
    return {
        fields: [field('Σύστημα', system), field('Από', from), field('Έως', to)],
        params: () => ({
            serial: system.value,
            from: from.value ? timeOf(secondsOf(from.value)) : '',
            to: to.value ? timeOf(secondsOf(to.value)) : '',
        }),
    };
}
