#!/usr/bin/python3
"""A real SMTP server for the notification tests (aiosmtpd): STARTTLS required before anything else
(or TLS from the start with --implicit; with --plain, no TLS at all, as a server a site should not
send to), AUTH required, every message accepted and printed on standard output as one JSON line, read
with Python's own mail parser. Ends when standard input closes."""

import argparse
import base64
import json
import ssl
import sys
from email import policy
from email.parser import BytesParser

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def part_text(message, subtype):
    part = message.get_body(preferencelist=(subtype,))
    return part.get_content() if part is not None else None


class Handler:
    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        message = BytesParser(policy=policy.default).parsebytes(raw)
        header_block = raw.split(b"\r\n\r\n", 1)[0].decode("ascii", "replace")
        record = {
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            # After STARTTLS, or TLS from the start (implicit).
            "tls": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None,
            "authenticated": bool(session.authenticated),
            "headers": [[name, str(value)] for name, value in message.raw_items()],
            "headerBlock": header_block,
            "subject": str(message["Subject"]),
            "toHeader": str(message["To"]),
            "fromHeader": str(message["From"]),
            "messageId": str(message["Message-ID"]),
            "contentType": message.get_content_type(),
            "text": part_text(message, "plain"),
            "html": part_text(message, "html"),
            "raw": base64.b64encode(raw).decode("ascii"),
        }
        print(json.dumps(record, ensure_ascii=False), flush=True)
        return "250 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--implicit", action="store_true")
    parser.add_argument("--plain", action="store_true")
    args = parser.parse_args()

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        return AuthResult(success=ok, handled=False)

    # AUTH before any mail; offered only over TLS (from the start, the transport is TLS already).
    if args.plain:
        tls = {"auth_require_tls": False}
    elif args.implicit:
        tls = {"ssl_context": context, "auth_require_tls": False}
    else:
        tls = {"tls_context": context, "require_starttls": True, "auth_require_tls": True}
    controller = Controller(Handler(), hostname="127.0.0.1", port=args.port, authenticator=authenticator,
                            auth_required=True, **tls)
    controller.start()
    print(json.dumps({"listening": args.port}), flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
