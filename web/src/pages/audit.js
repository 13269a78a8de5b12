import {get, query} from '../api.js';
import {clear, el, message} from '../dom.js';
import {showTime} from '../format.js';
import {listFilters} from './filters.js';
import {badge} from './labels.js';

const pageSize = 100;

// The actions in words; one not named here shows as the trail has it.
const actionNames = {
    'start': 'Εκκίνηση',
    'stop': 'Τερματισμός',
    'connect': 'Σύνδεση με τα συστήματα',
    'disconnect': 'Αποσύνδεση από τα συστήματα',
    'takeover': 'Ανάληψη συλλογής',
    'register': 'Καταχώριση συστήματος',
    'remove': 'Αφαίρεση συστήματος',
    'settings': 'Αλλαγή ρυθμίσεων',
    'upload-failed': 'Αποτυχία αποστολής ρυθμίσεων',
    'login': 'Είσοδος',
    'login-failed': 'Αποτυχημένη είσοδος',
    'logout': 'Έξοδος',
    'request': 'Εντολή',
    'reply': 'Απάντηση σε εντολή',
    'ack': 'Επιβεβαίωση συμβάντος',
    'user-added': 'Νέος χρήστης',
    'user-changed': 'Αλλαγή χρήστη',
    'user-removed': 'Διαγραφή χρήστη',
};

const faultNames = {changed: 'αλλοιωμένη', missing: 'λείπει', inserted: 'παρεμβλημένη'};

// An entry's details as "key: value; …", nested values as JSON; a text kept as it stands.
export function detailsText(details) {
    if (details === null || details === undefined) return '';
    if (typeof details !== 'object') return String(details);
    return Object.entries(details)
        .map(([key, value]) => `${key}: ${value !== null && typeof value === 'object' ? JSON.stringify(value) : value}`)
        .join('; ');
}

function verdictView(v) {
    if (v.missing) return el('div', {class: 'audit-verdict verdict-missing'}, badge('Χωρίς ίχνος ελέγχου', 'warn'), el('p', {text: v.text}));
    const head = v.intact
        ? badge('Ακέραιο', 'ok')
        : badge(`Παραβιασμένο: η εγγραφή ${v.at} ${faultNames[v.fault] ?? v.fault}`, 'bad');
    const summary = v.intact ? `${v.entries} εγγραφές, όλες όπως γράφτηκαν.` : 'Το ίχνος ελέγχου άλλαξε μετά την εγγραφή του.';
    return el('div', {class: ['audit-verdict', v.intact ? 'verdict-intact' : 'verdict-broken']},
        head,
        el('p', {text: summary}),
        el('p', {class: 'hint', text: `${v.text} · έλεγχος ${showTime(v.checked)}`}));
}

export function mount(page) {
    const verdict = el('section', {class: 'block', attrs: {'aria-live': 'polite'}}, message('Έλεγχος του ίχνους…'));
    const filters = listFilters();
    const status = el('div', {class: 'audit-status', attrs: {'aria-live': 'polite'}});
    const body = el('tbody');
    const more = el('button', {type: 'button', text: 'Παλαιότερες', hidden: true, on: {click: () => load(true)}});
    let last = null;
    let generation = 0;

    const headers = ['Α/Α', 'Χρόνος', 'Ενέργεια', 'Σύστημα', 'Χρήστης', 'Πρόγραμμα', 'Υπολογιστής', 'Λεπτομέρειες'];
    page.append(
        verdict,
        el('form', {class: 'filters', on: {submit: (e) => {
            e.preventDefault();
            load(false);
        }}},
        ...filters.fields,
        el('button', {type: 'submit', text: 'Αναζήτηση'})),
        status,
        el('div', {class: 'table-wrap'}, el('table', {class: 'audit'},
            el('thead', {}, el('tr', {}, headers.map((h) => el('th', {text: h})))), body)),
        more);

    function row(e) {
        const system = e.serial ? (e.system ? `${e.system} (${e.serial})` : e.serial) : '—';
        return el('tr', {attrs: {'data-seq': e.seq, 'data-action': e.action, 'data-serial': e.serial ?? ''}},
            el('td', {class: 'num', text: String(e.seq)}),
            el('td', {text: showTime(e.time)}),
            el('td', {text: actionNames[e.action] ?? e.action, title: e.action}),
            el('td', {text: e.sensor ? `${system}, αισθητήρας ${e.sensor}` : system}),
            el('td', {class: 'person', text: e.person}),
            el('td', {text: e.program}),
            el('td', {text: e.host}),
            el('td', {class: 'details', text: detailsText(e.details)}));
    }

    async function load(next) {
        const mine = ++generation;
        const params = {
            ...filters.params(),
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
    load(false);
    return () => {
        generation++;
    };
}
