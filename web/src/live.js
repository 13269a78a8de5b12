// One event stream per logged-in page: the server's liveness, and the overview's version after every
// change, upon which the overview itself is fetched (compressed, from the station's cache). Pages
// subscribe; the last of each is kept so that a page opened later starts from it.

const listeners = {overview: new Set(), liveness: new Set(), stream: new Set()};
const latest = {overview: null, liveness: null, stream: 'connecting'};
let source = null;
// The overview's version last fetched and whether a fetch runs: changes that come quicker than the
// fetches are folded into the next one.
let fetchedVersion = null;
let wantedVersion = null;
let fetching = false;

function emit(kind, value) {
    latest[kind] = value;
    for (const fn of listeners[kind]) fn(value);
}

export function connectLive(onEnded) {
    disconnectLive();
    source = new EventSource('/api/live');
    emit('stream', 'connecting');
    source.addEventListener('open', () => emit('stream', 'open'));
    source.addEventListener('liveness', (event) => {
        const value = parsed(event.data);
        if (value) emit('liveness', value);
    });
    source.addEventListener('overview', (event) => {
        const value = parsed(event.data);
        if (!value) return;
        wantedVersion = value.version;
        fetchOverview();
    });
    source.addEventListener('error', () => {
        // The browser reconnects by itself while the stream is only interrupted; a closed stream
        // (the session ended, the station refused it) is not retried and may mean a log-out.
        if (source && source.readyState === EventSource.CLOSED) {
            emit('stream', 'closed');
            onEnded();
        } else {
            emit('stream', 'connecting');
        }
    });
}

function parsed(data) {
    try {
        return JSON.parse(data);
    } catch {
        // A broken message is dropped; the next change brings the state again.
        return null;
    }
}

async function fetchOverview() {
    if (fetching || wantedVersion === fetchedVersion) return;
    fetching = true;
    const version = wantedVersion;
    try {
        const answer = await fetch('/api/overview', {credentials: 'same-origin'});
        if (answer.ok && source) {
            fetchedVersion = version;
            emit('overview', await answer.json());
        }
    } catch {
        // The stream's own reconnection brings the next version.
    } finally {
        fetching = false;
    }
    // A change that came meanwhile is fetched now; a failed fetch waits for the next change.
    if (source && wantedVersion !== version) fetchOverview();
}

export function disconnectLive() {
    if (source) source.close();
    source = null;
    fetchedVersion = null;
    wantedVersion = null;
    latest.overview = null;
    latest.liveness = null;
}

// Calls fn with the latest value (if any) and with every later one; returns the unsubscribe.
export function subscribe(kind, fn) {
    listeners[kind].add(fn);
    if (latest[kind] !== null) fn(latest[kind]);
    return () => listeners[kind].delete(fn);
}

export function latestOverview() {
    return latest.overview;
}
