import {ApiError, post} from '../api.js';
import {clear, el, field, message} from '../dom.js';

// The local time a wait of so many seconds ends, to the minute.
function untilText(seconds) {
    const end = new Date(Date.now() + seconds * 1000);
    return `${String(end.getHours()).padStart(2, '0')}:${String(end.getMinutes()).padStart(2, '0')}`;
}

export function showLogin(root, onEntered) {
    document.title = 'Σύνδεση — VALCORIN';
    const user = el('input', {name: 'user', autocomplete: 'username', required: true, attrs: {autocapitalize: 'none'}});
    const password = el('input', {name: 'password', type: 'password', autocomplete: 'current-password', required: true});
    const submit = el('button', {type: 'submit', text: 'Σύνδεση'});
    const status = el('div', {class: 'login-status'});
    const form = el('form', {class: 'login-form', on: {submit: async (event) => {
        event.preventDefault();
        submit.disabled = true;
        clear(status);
        try {
            const session = await post('/api/login', {user: user.value, password: password.value});
            password.value = '';
            onEntered(session);
        } catch (error) {
            password.value = '';
            // A locked name: the station's text says how long in minutes; the page adds until when.
            let text = error.message;
            if (error instanceof ApiError && error.status === 429 && error.retryAfter)
                text += ` (έως ${untilText(error.retryAfter)})`;
            clear(status, message(text, 'error'));
            password.focus();
        } finally {
            submit.disabled = false;
        }
    }}},
    el('h1', {text: 'VALCORIN — Σταθμός χειριστή'}),
    field('Όνομα χρήστη', user),
    field('Κωδικός πρόσβασης', password),
    submit,
    status);
    clear(root, el('main', {class: 'login'}, form));
    user.focus();
}
