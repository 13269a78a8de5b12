import {get, query} from '../api.js';
import {clear, el, field, labelled, message, select, table} from '../dom.js';
import {showTime} from '../format.js';
import {listFilters} from './filters.js';
import {badge, systemLabel} from './labels.js';

const pageSize = 100;

function verdictView(v) {
    if (v.missing) return el('div', {class: 'audit-verdict verdict-missing'}, badge('Χωρίς ίχνος ελέγχου', 'warn'), el('p', {text: v.text}));
    // The verdict's line is the station's (audit::VerdictText), the same words as the period report.
    return el('div', {class: ['audit-verdict', v.intact ? 'verdict-intact' : 'verdict-broken']},
        v.intact ? badge('Ακέραιο', 'ok') : badge('Παραβιασμένο', 'bad'),
        el('p', {class: 'verdict-text', text: v.text}),
        el('p', {class: 'hint', text: v.intact ? `Όλες οι εγγραφές είναι όπως γράφτηκαν· έλεγχος ${showTime(v.checked)}`
            : `Το ίχνος ελέγχου άλλαξε μετά την εγγραφή του· έλεγχος ${showTime(v.checked)}`}));
}

// An entry's details, folded under its summary: a change as field, before, after; anything else as
// name and value. The machine, which the line does not name, comes first.
function detailsView(e) {
    const changes = e.lines.filter((l) => 'before' in l);
    const values = [{name: 'Υπολογιστής', value: e.host}, ...e.lines.filter((l) => !('before' in l))];
    const count = e.lines.length;
    return el('details', {class: 'entry-details'},
        el('summary', {text: count ? `Λεπτομέρειες (${count})` : 'Λεπτομέρειες'}),
        changes.length ? table(['Πεδίο', 'Πριν', 'Μετά'], changes.map((l) => el('tr', {},
            el('td', {text: l.name}), el('td', {class: 'before', text: l.before}), el('td', {class: 'after', text: l.after}))),
        {class: 'changes'}) : null,
        table(['Στοιχείο', 'Τιμή'], values.map((l) => el('tr', {}, el('td', {text: l.name}), el('td', {text: l.value}))), {class: 'values'}));
}

function systemCell(e) {
    if (!e.serial) return [];
    return [...systemLabel(e.system, e.serial), e.sensor ? `, αισθητήρας ${e.sensor}` : ''];
}

export function mount(page) {
    const verdict = el('section', {class: 'block', attrs: {'aria-live': 'polite'}}, message('Έλεγχος του ίχνους…'));
    const filters = listFilters();
    const action = select([['', 'Όλες οι ενέργειες']], '', {name: 'action'});
    const person = el('input', {type: 'text', name: 'person', autocomplete: 'off', attrs: {'aria-label': 'Χρήστης'}});
    const status = el('div', {class: 'audit-status', attrs: {'aria-live': 'polite'}});
    const body = el('tbody');
    const more = el('button', {type: 'button', text: 'Παλαιότερες', hidden: true, on: {click: () => load(true)}});
    let last = null;
    let generation = 0;

    const headers = [['Α/Α', 'nowrap'], ['Χρόνος', 'nowrap'], ['Χρήστης'], ['Πρόγραμμα'], ['Σύστημα'], ['Τι έγινε']];
    page.append(
        verdict,
        el('form', {class: 'filters', noValidate: true, on: {submit: (e) => {
            e.preventDefault();
            if (filters.check()) load(false);
        }}},
        ...filters.fields, field('Ενέργεια', action), field('Χρήστης', person),
        el('button', {type: 'submit', text: 'Αναζήτηση'})),
        status,
        el('div', {class: 'table-wrap'}, el('table', {class: 'audit stack'},
            el('thead', {}, el('tr', {}, headers.map(([h, c]) => el('th', {text: h, class: c})))), body)),
        more);

    // One line per entry, in words; the details folded under it.
    function row(e) {
        return labelled(el('tr', {attrs: {'data-seq': e.seq, 'data-action': e.action, 'data-serial': e.serial ?? ''}},
            el('td', {class: 'num nowrap', text: String(e.seq)}),
            el('td', {class: 'time nowrap', text: showTime(e.time)}),
            el('td', {class: 'person', text: e.person}),
            el('td', {class: 'program', text: e.programText, title: e.program}),
            el('td', {class: 'system-cell'}, systemCell(e)),
            el('td', {class: 'what'}, el('div', {class: 'summary', text: e.summary, title: e.actionText}), detailsView(e))),
        // On a phone the line of what happened needs no name.
        headers.map(([h]) => (h === 'Τι έγινε' ? '' : h)));
    }

    async function load(next) {
        const mine = ++generation;
        const params = {
            ...filters.params(),
            action: action.value,
            person: person.value.trim(),
            limit: pageSize,
            before: next && last ? last.seq : '',
        };
        clear(status, message('Φόρτωση…'));
        try {
            const answer = await get(`/api/audit/entries${query(params)}`);
            if (mine !== generation) return;
            if (!next) body.replaceChildren();
            body.append(...answer.entries.map(row));
            last = answer.entries.at(-1) ?? last;
            more.hidden = !answer.more;
            clear(status, body.children.length ? null : message(answer.missing ? 'Η βάση δεδομένων δεν έχει ίχνος ελέγχου.' : 'Καμία εγγραφή.'));
        } catch (error) {
            if (mine === generation) clear(status, message(error.message, 'error'));
        }
    }

    get('/api/audit').then((v) => clear(verdict, verdictView(v)), (error) => clear(verdict, message(error.message, 'error')));
    get('/api/audit/actions').then(({actions}) => {
        for (const a of actions) action.append(el('option', {value: a.action, text: a.text}));
    }, () => {});
    load(false);
    return () => {
        generation++;
    };
}
