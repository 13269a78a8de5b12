import 'uplot/dist/uPlot.min.css';
import './app.css';

import {ApiError, get, post, setCsrf, whenUnauthorised} from './api.js';
import {clear, el} from './dom.js';
import {hasRole, roleNames, showTime} from './format.js';
import {connectLive, disconnectLive, subscribe} from './live.js';
import * as audit from './pages/audit.js';
import * as events from './pages/events.js';
import * as faults from './pages/faults.js';
import * as history from './pages/history.js';
import {showLogin} from './pages/login.js';
import * as overview from './pages/overview.js';
import * as requests from './pages/requests.js';
import * as users from './pages/users.js';

// Hash routes; a page is shown in the navigation only to the roles that may use it.
const pages = [
    {route: 'overview', title: 'Επισκόπηση', page: overview, role: 'viewer'},
    {route: 'faults', title: 'Βλάβες και εκκρεμή συμβάντα', page: faults, role: 'viewer'},
    {route: 'history', title: 'Ιστορικό', page: history, role: 'viewer'},
    {route: 'events', title: 'Αρχείο συμβάντων', page: events, role: 'viewer'},
    {route: 'requests', title: 'Εντολές', page: requests, role: 'operator'},
    {route: 'audit', title: 'Ίχνος ελέγχου', page: audit, role: 'operator'},
    {route: 'users', title: 'Χρήστες', page: users, role: 'administrator'},
];

const root = document.getElementById('app');
let session = null;
let unmountPage = null;
let unsubscribeLiveness = null;

function routeOf(hash) {
    const [name, rest] = hash.replace(/^#\/?/, '').split('?');
    return {name: name || 'overview', params: new URLSearchParams(rest || '')};
}

function livenessView() {
    const node = el('span', {class: 'liveness', attrs: {'aria-live': 'polite'}, text: 'Διακομιστής: …'});
    unsubscribeLiveness?.();
    const stops = [
        subscribe('liveness', (l) => {
            const server = {alive: ['Διακομιστής: σε λειτουργία', 'ok'], silent: ['Διακομιστής: δεν απαντά', 'bad'],
                            unknown: ['Διακομιστής: άγνωστη κατάσταση', 'warn']}[l.server] ?? ['Διακομιστής: ;', 'warn'];
            let text = server[0];
            if (l.lastServed) text += ` (τελευταία απάντηση ${showTime(l.lastServed)})`;
            let kind = server[1];
            if (l.database === 'error') {
                text += ' · Σφάλμα βάσης δεδομένων';
                kind = 'bad';
            }
            node.textContent = text;
            node.className = `liveness liveness-${kind}`;
            node.title = l.databaseError || '';
        }),
        subscribe('stream', (state) => {
            if (state === 'open') return;
            node.textContent = state === 'closed' ? 'Η σύνδεση με τον σταθμό έκλεισε' : 'Σύνδεση με τον σταθμό…';
            node.className = 'liveness liveness-warn';
        }),
    ];
    unsubscribeLiveness = () => stops.forEach((stop) => stop());
    return node;
}

function shell() {
    const nav = el('nav', {class: 'nav', attrs: {'aria-label': 'Σελίδες'}},
        pages.filter((p) => hasRole(session, p.role))
            .map((p) => el('a', {href: `#/${p.route}`, text: p.title, attrs: {'data-route': p.route}})));
    const menu = el('button', {type: 'button', class: 'menu-toggle', text: 'Μενού', attrs: {'aria-expanded': 'false'},
        on: {click: () => {
            const open = nav.classList.toggle('open');
            menu.setAttribute('aria-expanded', String(open));
        }}});
    const logout = el('button', {type: 'button', class: 'logout', text: 'Αποσύνδεση', on: {click: logOut}});
    const header = el('header', {class: 'top'},
        el('div', {class: 'brand', text: 'VALCORIN'}),
        menu,
        nav,
        el('div', {class: 'who'},
            livenessView(),
            el('span', {class: 'user', text: `${session.user} (${roleNames[session.role] ?? session.role})`}),
            logout));
    const main = el('main', {class: 'page', attrs: {tabindex: '-1'}});
    clear(root, header, main);
    return {nav, main};
}

let frame = null;

function showRoute() {
    if (!session) return;
    const {name, params} = routeOf(location.hash);
    const entry = pages.find((p) => p.route === name) ?? pages[0];
    unmountPage?.();
    unmountPage = null;
    for (const a of frame.nav.querySelectorAll('a'))
        a.classList.toggle('current', a.dataset.route === entry.route);
    frame.nav.classList.remove('open');
    document.title = `${entry.title} — VALCORIN`;
    const container = clear(frame.main, el('h1', {text: entry.title}));
    if (!hasRole(session, entry.role)) {
        container.append(el('p', {class: 'message message-error', text: 'Δεν έχετε δικαίωμα πρόσβασης σε αυτή τη σελίδα.'}));
        return;
    }
    unmountPage = entry.page.mount(container, {session, params}) ?? null;
}

function enter(newSession) {
    session = newSession;
    setCsrf(session.csrf);
    frame = shell();
    connectLive(checkSession);
    showRoute();
}

function leave() {
    unmountPage?.();
    unmountPage = null;
    unsubscribeLiveness?.();
    disconnectLive();
    session = null;
    setCsrf(null);
    showLogin(root, enter);
}

async function checkSession() {
    try {
        const current = await get('/api/session');
        if (session && current.user === session.user) {
            setCsrf(current.csrf);
            connectLive(checkSession);
        }
    } catch (error) {
        if (error instanceof ApiError && error.status === 401) leave();
        else if (session) setTimeout(checkSession, 5000);
    }
}

async function logOut() {
    try {
        await post('/api/logout');
    } catch {
        // The session ends on this side whatever the station answered.
    }
    leave();
}

whenUnauthorised(() => {
    if (session) leave();
});
window.addEventListener('hashchange', showRoute);

get('/api/session').then(enter, () => showLogin(root, enter));
