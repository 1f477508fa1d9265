#!/usr/bin/env python3
"""One plain e-mail round trip, the peer figure beside a cryptomail's send and load.

Sends FILE as a plain attachment with smtplib (STARTTLS, AUTH) through the
loopback Postfix, waits on the loopback Dovecot (IMAPS, imaplib) until the
message is in the mailbox, fetches it and decodes the attachment, which must
equal FILE. Both connections are opened inside the measured time, as a
script or a freshly opened mail program would. Prints "seconds=<s>" for the
round trip and "fetch_seconds=<s>" for the part after the send; the message
is then removed again (outside the measured time) so the mailbox stays small.

  ZVK_MAIL_PASSWORD=... plain_mail_roundtrip.py SMTP_PORT IMAPS_PORT CERT USER FROM TO FILE

The password comes from the environment, not the command line.
"""
import email
import email.policy
import imaplib
import os
import smtplib
import ssl
import sys
import time
import uuid
from email.message import EmailMessage

# The longest wait for the delivery, in seconds.
DELIVERY_LIMIT = 60.0


def main():
    smtp_port, imaps_port, cert, user, sender, to, path = sys.argv[1:8]
    password = os.environ["ZVK_MAIL_PASSWORD"]
    with open(path, "rb") as f:
        payload = f.read()
    context = ssl.create_default_context(cafile=cert)
    context.check_hostname = False  # the certificate names localhost, the servers listen on 127.0.0.1
    message_id = "<%s@bench.localhost>" % uuid.uuid4().hex

    start = time.monotonic()
    message = EmailMessage()
    message["From"] = sender
    message["To"] = to
    message["Subject"] = "Quarterly report"
    message["Message-ID"] = message_id
    message.set_content("The figures are attached.")
    message.add_attachment(payload, maintype="application", subtype="octet-stream",
                           filename=os.path.basename(path))
    with smtplib.SMTP("127.0.0.1", int(smtp_port)) as smtp:
        smtp.starttls(context=context)
        smtp.login(user, password)
        smtp.send_message(message)
    sent = time.monotonic()

    imap = imaplib.IMAP4_SSL("127.0.0.1", int(imaps_port), ssl_context=context)
    imap.login(user, password)
    imap.select("INBOX")
    uid = None
    while uid is None:
        status, data = imap.uid("SEARCH", None, "HEADER", "Message-ID", message_id)
        if status == "OK" and data and data[0].split():
            uid = data[0].split()[-1]
            break
        if time.monotonic() - sent > DELIVERY_LIMIT:
            print("error=the message was not delivered", flush=True)
            return 1
        time.sleep(0.002)
        imap.noop()
    status, data = imap.uid("FETCH", uid, "(BODY.PEEK[])")
    raw = next(part[1] for part in data if isinstance(part, tuple))
    parsed = email.message_from_bytes(raw, policy=email.policy.default)
    attachment = next(parsed.iter_attachments()).get_content()
    end = time.monotonic()
    if attachment != payload:
        print("error=the fetched attachment differs", flush=True)
        return 1
    print("seconds=%.6f" % (end - start))
    print("fetch_seconds=%.6f" % (end - sent), flush=True)

    imap.uid("STORE", uid, "+FLAGS.SILENT", "(\\Deleted)")
    imap.expunge()
    imap.logout()
    return 0


if __name__ == "__main__":
    sys.exit(main())
