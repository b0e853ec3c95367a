// How a request operation judges the server's certificate. The HTTP client
// offers one policy, the standard validation: the chain must lead to a trusted
// root and the certificate must name the host. Nothing can relax it, so every
// request checks certificates the way the loader does by default.
#pragma once

namespace net {

class TrustPolicy {
public:
    static TrustPolicy defaultPolicy() { return TrustPolicy(); }

    bool validatesCertificateChain() const { return true; }
    bool validatesDomainName() const { return true; }
    bool allowsInvalidCertificates() const { return false; }

private:
    TrustPolicy() = default;
};

}  // namespace net
