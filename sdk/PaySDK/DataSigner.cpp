/*
 * Hands callers an RSA signer through the DataSigner interface only.
 */
#include "sdk/PaySDK/DataSigner.h"

#include "sdk/PaySDK/RSADataSigner.h"

std::shared_ptr<DataSigner> signerForPrivateKey(const std::string& privateKey) {
    return std::make_shared<RSADataSigner>(privateKey);
}
