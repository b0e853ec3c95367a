"""The payment providers' servers and the merchant's notice endpoints.

The stand-in payment apps (platform/services) talk to these, and the SDK
server's own orders (sdkserver.py) are what they pay:

  POST sdk/alipay/notify.php     the merchant's Alipay notice endpoint: a form
                                 signed with MD5 under alipay.notifyKey; answers
                                 "success" or "fail"
  POST sdk/wxpay_v2/notify.php   the merchant's WeChat Pay notice endpoint: XML
                                 signed with MD5 under wechat.apiKey; answers
                                 XML with return_code SUCCESS or FAIL
  POST pay/unifiedorder          the WeChat Pay unified order (XML in, XML out)
  POST pay/prepayinfo            the WeChat provider's view of a prepaid order,
                                 for the WeChat app (form in, JSON out)
  GET  mqqopenpay_demo.php       the QQ Wallet token endpoint ({"token": ...})

A notice marks its order paid once: a repeated notice is accepted and changes
nothing; a notice with a bad signature, for another merchant, for an unknown
order or with another amount changes nothing and is refused. Every notice is
recorded (the control path's state shows them under "notices").
"""

import hashlib
import re
import secrets
import xml.etree.ElementTree as ElementTree
from decimal import Decimal, InvalidOperation
from urllib.parse import parse_qsl
from xml.parsers import expat

PATHS = ("sdk/alipay/notify.php", "sdk/wxpay_v2/notify.php", "pay/unifiedorder", "pay/prepayinfo",
         "mqqopenpay_demo.php")
MAX_XML = 64 * 1024
# An amount in fen: ASCII digits, at most ten of them (a hundred million yuan).
_FEN = re.compile(r"[0-9]{1,10}")


def handles(path):
    return path in PATHS


def handle(server, method, path, query, body):
    """(status, content type, body bytes) for a provider or notice request."""
    if path == "mqqopenpay_demo.php":
        if method not in ("GET", "POST"):
            return 405, "text/plain", b"use GET\n"
        return _json(200, {"token": secrets.token_hex(16)})
    if method != "POST":
        return 405, "text/plain", b"use POST\n"
    if path == "sdk/alipay/notify.php":
        return alipay_notice(server, body)
    if path == "sdk/wxpay_v2/notify.php":
        return wechat_notice(server, body)
    if path == "pay/unifiedorder":
        return unified_order(server, body)
    return prepay_info(server, body)


# ---- signatures -----------------------------------------------------------------------

def alipay_sign(pairs, key):
    """Alipay's MD5 notice sign: the non-empty pairs but sign and sign_type, sorted, then the key."""
    text = "&".join("%s=%s" % (k, pairs[k]) for k in sorted(pairs)
                    if k not in ("sign", "sign_type") and pairs[k] != "")
    return hashlib.md5((text + key).encode("utf-8")).hexdigest()


def wechat_sign(pairs, api_key):
    """WeChat Pay's MD5 sign: the non-empty pairs but sign, sorted, then &key=, upper case."""
    text = "".join("%s=%s&" % (k, pairs[k]) for k in sorted(pairs) if k != "sign" and pairs[k] != "")
    return hashlib.md5((text + "key=" + api_key).encode("utf-8")).hexdigest().upper()


def _same(a, b):
    return secrets.compare_digest(a.encode("utf-8"), b.encode("utf-8"))


# ---- helpers ------------------------------------------------------------------------------

def _json(status, value):
    import json
    return status, "application/json; charset=utf-8", json.dumps(value, ensure_ascii=False).encode("utf-8")


def _form(body):
    try:
        return dict(parse_qsl(body.decode("utf-8"), keep_blank_values=True, strict_parsing=False))
    except UnicodeDecodeError:
        return None


class _Declaration(ValueError):
    """A document type or entity declaration, which no WeChat document has."""


def _refuse_declaration(*_):
    raise _Declaration("document type and entity declarations are refused")


def _parse_xml(body):
    """The document's root element. The parser decodes the bytes first (UTF-8,
    UTF-16 or the encoding the document declares) and refuses any document type
    or entity declaration it meets then, so no encoding can hide one."""
    builder = ElementTree.TreeBuilder()
    parser = expat.ParserCreate()
    parser.StartDoctypeDeclHandler = _refuse_declaration
    parser.EntityDeclHandler = _refuse_declaration
    parser.UnparsedEntityDeclHandler = _refuse_declaration
    parser.ExternalEntityRefHandler = _refuse_declaration
    parser.StartElementHandler = builder.start
    parser.EndElementHandler = builder.end
    parser.CharacterDataHandler = builder.data
    parser.Parse(body, True)
    return builder.close()


def _xml_fields(body):
    """The flat fields of a WeChat XML document, or None; no DTDs or entities accepted."""
    if len(body) > MAX_XML:
        return None
    try:
        root = _parse_xml(body)
    except (expat.ExpatError, ValueError, LookupError):  # also a declaration, an encoding not known
        return None
    if root.tag != "xml":
        return None
    return {child.tag: (child.text or "") for child in root}


def _xml(fields):
    inner = "".join("<%s><![CDATA[%s]]></%s>" % (k, v, k) for k, v in fields.items())
    return ("<xml>%s</xml>" % inner).encode("utf-8")


def _xml_answer(ok, message):
    return 200, "text/xml; charset=utf-8", _xml({"return_code": "SUCCESS" if ok else "FAIL",
                                                 "return_msg": message})


def _yuan(text):
    try:
        value = Decimal(text)
    except (InvalidOperation, TypeError):
        return None
    return value if value.is_finite() else None


# ---- merchant notices ----------------------------------------------------------------------

def alipay_notice(server, body):
    config = server.config["alipay"]
    pairs = _form(body)
    if pairs is None or not _same(pairs.get("sign", ""), alipay_sign(pairs, config["notifyKey"])):
        server.sdk.record_notice("alipay", pairs and pairs.get("out_trade_no", ""), False, False, "bad sign")
        return 200, "text/plain", b"fail"
    if (pairs.get("partner") != config["partner"] or pairs.get("seller_id") != config["seller"]
            or pairs.get("trade_status") not in ("TRADE_SUCCESS", "TRADE_FINISHED")):
        server.sdk.record_notice("alipay", pairs.get("out_trade_no", ""), False, False, "not for this merchant")
        return 200, "text/plain", b"fail"
    amount = _yuan(pairs.get("total_fee"))
    ok, reason = server.sdk.mark_paid(pairs.get("out_trade_no", ""), "zfb",
                                      lambda stored: amount is not None and _yuan(stored) == amount)
    server.sdk.record_notice("alipay", pairs.get("out_trade_no", ""), ok, reason == "paid", reason)
    return 200, "text/plain", b"success" if ok else b"fail"


def wechat_notice(server, body):
    config = server.config["wechat"]
    fields = _xml_fields(body)
    if fields is None or not _same(fields.get("sign", ""), wechat_sign(fields, config["apiKey"])):
        server.sdk.record_notice("wechat", fields and fields.get("out_trade_no", ""), False, False, "bad sign")
        return _xml_answer(False, "签名错误")
    order_id = fields.get("out_trade_no", "")
    if (fields.get("appid") != config["appid"] or fields.get("return_code") != "SUCCESS"
            or fields.get("result_code") != "SUCCESS"):
        server.sdk.record_notice("wechat", order_id, False, False, "not a payment of this merchant")
        return _xml_answer(False, "参数错误")
    fee = fields.get("total_fee", "")
    ok, reason = server.sdk.mark_paid(
        order_id, "wx",
        lambda stored: _FEN.fullmatch(fee) is not None and _yuan(stored) is not None
        and _yuan(stored) * 100 == int(fee))
    server.sdk.record_notice("wechat", order_id, ok, reason == "paid", reason)
    return _xml_answer(ok, "OK" if ok else reason)


# ---- the WeChat provider ------------------------------------------------------------------------

def unified_order(server, body):
    config = server.config["wechat"]
    fields = _xml_fields(body)
    if fields is None:
        return _xml_answer(False, "XML格式错误")
    if fields.get("appid") != config["appid"] or fields.get("mch_id") != config["partnerid"]:
        return _xml_answer(False, "商户号或应用不存在")
    if not _same(fields.get("sign", ""), wechat_sign(fields, config["apiKey"])):
        return _xml_answer(False, "签名错误")
    answer = {"return_code": "SUCCESS", "return_msg": "OK", "appid": config["appid"],
              "mch_id": config["partnerid"], "nonce_str": secrets.token_hex(16)}
    fee = fields.get("total_fee", "")
    if not _FEN.fullmatch(fee) or int(fee) <= 0 or not fields.get("out_trade_no") or not fields.get("notify_url"):
        answer.update({"result_code": "FAIL", "err_code": "PARAM_ERROR", "err_code_des": "参数错误"})
    else:
        prepay_id = "wx" + secrets.token_hex(14)
        server.sdk.add_prepay(prepay_id, config["appid"], fields["out_trade_no"], int(fee),
                              fields.get("body", ""), fields["notify_url"])
        answer.update({"result_code": "SUCCESS", "prepay_id": prepay_id,
                       "trade_type": fields.get("trade_type", "APP")})
    answer["sign"] = wechat_sign(answer, config["apiKey"])
    return 200, "text/xml; charset=utf-8", _xml(answer)


def prepay_info(server, body):
    pairs = _form(body) or {}
    prepay = server.sdk.prepay(pairs.get("appid", ""), pairs.get("prepay_id", ""))
    if prepay is None:
        return _json(200, {"return_code": "FAIL", "return_msg": "订单不存在"})
    return _json(200, {"return_code": "SUCCESS", "out_trade_no": prepay["out_trade_no"],
                       "total_fee": str(prepay["total_fee"]), "body": prepay["body"],
                       "notify_url": prepay["notify_url"]})

