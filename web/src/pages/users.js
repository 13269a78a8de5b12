import {del, get, post} from '../api.js';
import {clear, el, field, message, select, table} from '../dom.js';
import {roleNames, showTime} from '../format.js';
import {badge} from './labels.js';

const roles = Object.entries(roleNames);

export function mount(page, {session}) {
    const status = el('div', {class: 'users-status', attrs: {'aria-live': 'polite'}});
    const listArea = el('div', {class: 'users'});
    const name = el('input', {name: 'name', required: true, autocomplete: 'off'});
    const role = select(roles, 'viewer', {name: 'role'});
    const password = el('input', {type: 'password', name: 'password', required: true, autocomplete: 'new-password'});
    const addForm = el('form', {class: 'user-add', on: {submit: async (e) => {
        e.preventDefault();
        try {
            await post('/api/users', {name: name.value, role: role.value, password: password.value});
            clear(status, message(`Ο χρήστης ${name.value} προστέθηκε.`, 'ok'));
            name.value = '';
            password.value = '';
            load();
        } catch (error) {
            clear(status, message(error.message, 'error'));
        }
    }}},
    el('h2', {text: 'Νέος χρήστης'}),
    field('Όνομα', name), field('Ρόλος', role), field('Κωδικός πρόσβασης', password),
    el('button', {type: 'submit', class: 'primary', text: 'Προσθήκη'}));

    async function change(user, body, done) {
        try {
            await post(`/api/users/${encodeURIComponent(user)}`, body);
            clear(status, message(done, 'ok'));
        } catch (error) {
            clear(status, message(error.message, 'error'));
        }
        load();
    }

    // A name locked after its failed log-ins: until when, and the administrator lifts it.
    function lockView(u) {
        const unlock = el('button', {type: 'button', text: 'Ξεκλείδωμα', attrs: {'aria-label': `Ξεκλείδωμα του ${u.name}`},
            on: {click: async () => {
                try {
                    await del(`/api/users/${encodeURIComponent(u.name)}/lock`);
                    clear(status, message(`Το κλείδωμα του χρήστη ${u.name} άρθηκε.`, 'ok'));
                } catch (error) {
                    clear(status, message(error.message, 'error'));
                }
                load();
            }}});
        return el('div', {class: 'lock'}, badge(`Κλειδωμένος έως ${showTime(u.lockedUntil)}`, 'bad'), unlock);
    }

    function row(u) {
        const roleSelect = select(roles, u.role, {attrs: {'aria-label': `Ρόλος του ${u.name}`},
            on: {change: () => change(u.name, {role: roleSelect.value}, `Ο ρόλος του ${u.name} άλλαξε.`)}});
        const disabled = el('input', {type: 'checkbox', checked: !!u.disabled, attrs: {'aria-label': `Απενεργοποίηση του ${u.name}`},
            on: {change: () => change(u.name, {disabled: disabled.checked},
                disabled.checked ? `Ο χρήστης ${u.name} απενεργοποιήθηκε.` : `Ο χρήστης ${u.name} ενεργοποιήθηκε.`)}});
        const newPassword = el('input', {type: 'password', autocomplete: 'new-password', placeholder: 'Νέος κωδικός',
            attrs: {'aria-label': `Νέος κωδικός του ${u.name}`}});
        const setPassword = el('button', {type: 'button', text: 'Αλλαγή κωδικού', on: {click: () => {
            if (!newPassword.value) return;
            const value = newPassword.value;
            newPassword.value = '';
            change(u.name, {password: value}, `Ο κωδικός του ${u.name} άλλαξε.`);
        }}});
        const remove = el('button', {type: 'button', class: 'danger', text: 'Διαγραφή', disabled: u.name === session.user,
            on: {click: async () => {
                if (!confirm(`Διαγραφή του χρήστη ${u.name};`)) return;
                try {
                    await del(`/api/users/${encodeURIComponent(u.name)}`);
                    clear(status, message(`Ο χρήστης ${u.name} διαγράφηκε.`, 'ok'));
                } catch (error) {
                    clear(status, message(error.message, 'error'));
                }
                load();
            }}});
        return el('tr', {attrs: {'data-user': u.name}},
            el('td', {class: 'name', text: u.name}),
            el('td', {}, roleSelect),
            el('td', {}, el('label', {class: 'check'}, disabled, el('span', {text: 'Απενεργοποιημένος'})),
                u.lockedUntil ? lockView(u) : null),
            el('td', {class: 'password-change'}, newPassword, setPassword),
            el('td', {}, remove));
    }

    async function load() {
        try {
            const answer = await get('/api/users');
            clear(listArea, table(['Χρήστης', 'Ρόλος', 'Κατάσταση', 'Κωδικός', ''], answer.users.map(row), {class: 'user-table'}));
        } catch (error) {
            clear(listArea, message(error.message, 'error'));
        }
    }

    page.append(status, listArea, addForm);
    load();
}
