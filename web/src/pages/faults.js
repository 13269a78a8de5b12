import {get} from '../api.js';
import {clear, el, message, table} from '../dom.js';
import {showTime, showValue} from '../format.js';
import {subscribe} from '../live.js';

// A pending event carries either its time or, while the logger's clock had not been read, how many
// seconds before the reading it happened.
function when(event) {
    if (event.time) return showTime(event.time);
    if (event.before !== null && event.before !== undefined) return `${event.before} δευτ. πριν`;
    return '—';
}

function system(row) {
    return row.system ? `${row.system} (${row.serial})` : row.serial;
}

function render(body, data) {
    const sections = [
        ['Ενεργές βλάβες', data.faults, ['Σύστημα', 'Βλάβη'],
            (f) => [system(f), f.text || `${f.type === 1 ? 'Αισθητήρας' : 'Σύστημα'} ${f.info}`]],
        ['Εκκρεμή συμβάντα αισθητήρων', data.sensorEvents, ['Σύστημα', 'Αισθητήρας', 'Συμβάν', 'Τιμή', 'Χρόνος'],
            (e) => [system(e), e.sensorName ? `${e.sensor}. ${e.sensorName}` : String(e.sensor),
                e.type ? 'Έξοδος από τα όρια' : 'Επιστροφή στα όρια', showValue(e.value), when(e)]],
        ['Εκκρεμή συμβάντα τροφοδοσίας', data.powerEvents, ['Σύστημα', 'Συμβάν', 'Κατάσταση', 'Χρόνος'],
            (e) => [system(e), String(e.event), String(e.condition), when(e)]],
    ];
    clear(body, sections.map(([title, rows, headers, cells]) => el('section', {class: 'block'},
        el('h2', {text: title}),
        rows.length ? table(headers, rows.map((r) => el('tr', {}, cells(r).map((c) => el('td', {text: c})))))
                    : el('p', {class: 'empty', text: 'Κανένα.'}))));
}

export function mount(page) {
    const body = el('div', {class: 'faults'}, message('Φόρτωση…'));
    page.append(body);
    let busy = false;
    let again = false;
    async function load() {
        if (busy) {
            again = true;
            return;
        }
        busy = true;
        try {
            render(body, await get('/api/faults'));
        } catch (error) {
            clear(body, message(error.message, 'error'));
        } finally {
            busy = false;
            if (again) {
                again = false;
                load();
            }
        }
    }
    // Faults and pending events change when the scan writes the live tables, which also changes
    // the overview: its stream says when to read them again.
    return subscribe('overview', load);
}
