// One event stream per logged-in page: the overview after every change and the server's liveness.
// Pages subscribe; the last of each is kept so that a page opened later starts from it.

const listeners = {overview: new Set(), liveness: new Set(), stream: new Set()};
const latest = {overview: null, liveness: null, stream: 'connecting'};
let source = null;

function emit(kind, value) {
    latest[kind] = value;
    for (const fn of listeners[kind]) fn(value);
}

export function connectLive(onEnded) {
    disconnectLive();
    source = new EventSource('/api/live');
    emit('stream', 'connecting');
    source.addEventListener('open', () => emit('stream', 'open'));
    for (const kind of ['overview', 'liveness'])
        source.addEventListener(kind, (event) => {
            try {
                emit(kind, JSON.parse(event.data));
            } catch {
                // A broken message is dropped; the next change brings the whole state again.
            }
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

export function disconnectLive() {
    if (source) source.close();
    source = null;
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
