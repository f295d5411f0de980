"""The throwaway certificate the loopback peers serve TLS with."""
import os
import subprocess


def make_certificate(folder, name="peer"):
    """Makes a one-day self-signed certificate for localhost, 127.0.0.1 and ::1 in `folder`;
    answers the paths of the certificate and of its key."""
    cert = os.path.join(folder, f"{name}-cert.pem")
    key = os.path.join(folder, f"{name}-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "1", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1",
                    "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key
