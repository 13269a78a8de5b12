// The station's HTTP API: JSON in and out, the session cookie sent by the browser, the CSRF token
// of the session on every request that changes something.

let csrfToken = null;
let onUnauthorised = () => {};

export function setCsrf(token) {
    csrfToken = token;
}

export function whenUnauthorised(handler) {
    onUnauthorised = handler;
}

export class ApiError extends Error {
    constructor(status, body, retryAfter) {
        super((body && body.error) || `HTTP ${status}`);
        this.status = status;
        this.reason = body && body.reason;
        this.retryAfter = retryAfter;
    }
}

export async function api(method, path, body) {
    const headers = {Accept: 'application/json'};
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    if (method !== 'GET' && csrfToken) headers['X-CSRF-Token'] = csrfToken;
    let response;
    try {
        response = await fetch(path, {
            method,
            headers,
            body: body === undefined ? undefined : JSON.stringify(body),
            credentials: 'same-origin',
            cache: 'no-store',
        });
    } catch {
        throw new ApiError(0, {error: 'Ο σταθμός δεν απαντά. Ελέγξτε τη σύνδεση δικτύου.'});
    }
    const text = await response.text();
    let data = null;
    if (text) {
        try {
            data = JSON.parse(text);
        } catch {
            data = null;
        }
    }
    if (!response.ok) {
        const error = new ApiError(response.status, data, Number(response.headers.get('Retry-After')) || undefined);
        // A log-in that fails is answered 401 too: only an ended session leads back to the log-in page.
        if (response.status === 401 && path !== '/api/login') onUnauthorised();
        throw error;
    }
    return data;
}

export const get = (path) => api('GET', path);
export const post = (path, body) => api('POST', path, body ?? {});
export const del = (path) => api('DELETE', path);

// A query string. Each part is percent-encoded: a form's encoding ("+" for a blank, as
// URLSearchParams writes it) would reach the station as a "+", and a serial number with a blank in
// it would name no system.
export function query(params) {
    const parts = [];
    for (const [key, value] of Object.entries(params))
        if (value !== undefined && value !== null && value !== '')
            parts.push(`${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
    return parts.length ? `?${parts.join('&')}` : '';
}
