"""Tests of the merchant's notice endpoints and the payment providers' endpoints."""

import json
import os
import sys
import unittest
from urllib.parse import urlencode

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import payproviders  # noqa: E402
from test_devserver import ServerTestCase  # noqa: E402


class NoticeTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.add_account("payer")
        self.alipay_cfg = self.server.config["alipay"]
        self.wechat_cfg = self.server.config["wechat"]

    def order(self, order_id="QX1", money="6.00"):
        answer = self.answer("sdk/alipay/alipay.php", {"a": "zfb", "b": money, "c": "payer", "g": order_id})
        self.assertEqual(answer["a"], "1")

    def status_of(self, order_id):
        _, state = self.control("GET", "state")
        return [o["status"] for o in state["orders"] if o["orderID"] == order_id]

    def alipay_notice(self, **changes):
        pairs = {"out_trade_no": "QX1", "total_fee": "6.00", "trade_status": "TRADE_SUCCESS",
                 "partner": self.alipay_cfg["partner"], "seller_id": self.alipay_cfg["seller"],
                 "trade_no": "2026001", "sign_type": "MD5"}
        key = changes.pop("key", self.alipay_cfg["notifyKey"])
        pairs.update(changes)
        pairs["sign"] = payproviders.alipay_sign(pairs, key)
        status, _, body = self.raw_request("POST", "/sdk/alipay/notify.php", urlencode(pairs).encode(),
                                           {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 200)
        return body

    def test_alipay_notice_pays_the_order_once(self):
        self.order()
        self.assertEqual(self.alipay_notice(), b"success")
        self.assertEqual(self.alipay_notice(), b"success")  # a repeated notice changes nothing
        self.assertEqual(self.status_of("QX1"), [1])
        _, state = self.control("GET", "state")
        self.assertEqual([(n["accepted"], n["changed"]) for n in state["notices"]], [(1, 1), (1, 0)])

    def test_alipay_notices_that_change_nothing(self):
        cases = [
            ("bad signature", {"key": "another key"}),
            ("another merchant", {"partner": "2088999999999999"}),
            ("trade not paid", {"trade_status": "WAIT_BUYER_PAY"}),
            ("other amount", {"total_fee": "0.01"}),
            ("unknown order", {"out_trade_no": "QX404"}),
        ]
        self.order()
        for name, changes in cases:
            with self.subTest(name):
                self.assertEqual(self.alipay_notice(**changes), b"fail")
                self.assertEqual(self.status_of("QX1"), [0])
        self.assertEqual(self.alipay_notice(total_fee="6"), b"success")  # the same amount written otherwise

    def wechat_order(self):
        answer = self.answer("sdk/wxpay_v2/wxpay.php", {"a": "wx", "b": "6.5", "c": "payer", "l": "元宝"})
        self.assertEqual(answer["code"], "1")
        return answer["data"]

    def prepay_info(self, appid, prepay_id):
        status, _, body = self.raw_request("POST", "/pay/prepayinfo",
                                           urlencode({"appid": appid, "prepay_id": prepay_id}).encode())
        self.assertEqual(status, 200)
        return json.loads(body)

    def wechat_notice(self, order_id, fee, key=None, **changes):
        fields = {"appid": self.wechat_cfg["appid"], "out_trade_no": order_id, "total_fee": fee,
                  "return_code": "SUCCESS", "result_code": "SUCCESS", "nonce_str": "n1",
                  "transaction_id": "4200001"}
        fields.update(changes)
        fields["sign"] = payproviders.wechat_sign(fields, key or self.wechat_cfg["apiKey"])
        status, _, body = self.raw_request("POST", "/sdk/wxpay_v2/notify.php", payproviders._xml(fields),
                                           {"Content-Type": "text/xml"})
        self.assertEqual(status, 200)
        return "<return_code><![CDATA[SUCCESS]]></return_code>" in body.decode()

    def test_wechat_prepay_is_known_to_the_provider_and_paid_once(self):
        params = self.wechat_order()
        info = self.prepay_info(params["appid"], params["prepayid"])
        self.assertEqual((info["return_code"], info["total_fee"], info["body"]), ("SUCCESS", "650", "元宝"))
        self.assertTrue(info["notify_url"].endswith(":%d/sdk/wxpay_v2/notify.php" % self.server.port))
        order_id = info["out_trade_no"]
        for name, fee, key, changes in [("bad signature", "650", "other", {}),
                                        ("other amount", "600", None, {}),
                                        ("not paid", "650", None, {"result_code": "FAIL"}),
                                        ("amount of thousands of digits", "9" * 5000, None, {}),
                                        ("amount not in ASCII digits", "６５０", None, {}),
                                        ("amount a digit Python cannot read", "²", None, {})]:
            with self.subTest(name):
                self.assertFalse(self.wechat_notice(order_id, fee, key, **changes))
                self.assertEqual(self.status_of(order_id), [0])
        self.assertTrue(self.wechat_notice(order_id, "650"))
        self.assertTrue(self.wechat_notice(order_id, "650"))
        self.assertEqual(self.status_of(order_id), [1])
        self.assertEqual(self.prepay_info(params["appid"], "wx-unknown")["return_code"], "FAIL")
        self.assertEqual(self.prepay_info("wx-other", params["prepayid"])["return_code"], "FAIL")

    def unified_order(self, key=None, **changes):
        fields = {"appid": self.wechat_cfg["appid"], "mch_id": self.wechat_cfg["partnerid"],
                  "nonce_str": "abc", "body": "60元宝", "out_trade_no": "QX9", "total_fee": "600",
                  "notify_url": "http://qxsdk.localhost/n", "trade_type": "APP"}
        fields.update(changes)
        fields["sign"] = payproviders.wechat_sign(fields, key or self.wechat_cfg["apiKey"])
        status, _, body = self.raw_request("POST", "/pay/unifiedorder", payproviders._xml(fields))
        self.assertEqual(status, 200)
        return payproviders._xml_fields(body)

    def test_unified_order(self):
        answer = self.unified_order()
        self.assertEqual((answer["return_code"], answer["result_code"]), ("SUCCESS", "SUCCESS"))
        self.assertEqual(answer["sign"], payproviders.wechat_sign(answer, self.wechat_cfg["apiKey"]))
        self.assertEqual(self.prepay_info(self.wechat_cfg["appid"], answer["prepay_id"])["out_trade_no"], "QX9")
        self.assertEqual(self.unified_order(key="wrong")["return_code"], "FAIL")
        for fee in ("0", "9" * 5000, "²", "６００"):
            with self.subTest(total_fee=fee[:10]):
                self.assertEqual(self.unified_order(total_fee=fee)["result_code"], "FAIL")
        status, _, body = self.raw_request("POST", "/pay/unifiedorder",
                                           b'<!DOCTYPE x [<!ENTITY a "b">]><xml><appid>&a;</appid></xml>')
        self.assertEqual(payproviders._xml_fields(body)["return_code"], "FAIL")

    def test_qq_wallet_token(self):
        status, _, body = self.raw_request("GET", "/mqqopenpay_demo.php")
        self.assertEqual(status, 200)
        self.assertEqual(len(json.loads(body)["token"]), 32)


class XMLTest(unittest.TestCase):
    def test_declarations_are_refused_in_every_encoding(self):
        entity = '<!DOCTYPE xml [<!ENTITY a "b">]><xml><appid>&a;</appid></xml>'
        external = '<!DOCTYPE xml SYSTEM "file:///etc/hostname"><xml><appid>1</appid></xml>'
        declared = '<?xml version="1.0" encoding="%s"?>'
        cases = [(name, text.encode(codec)) for name, text in (("entity", entity), ("external", external))
                 for codec in ("utf-8", "utf-8-sig", "utf-16", "utf-16-le", "utf-16-be")]
        cases += [("entity, declared UTF-16", (declared % "UTF-16" + entity).encode("utf-16")),
                  ("entity, declared Latin-1", (declared % "ISO-8859-1" + entity).encode("latin-1")),
                  ("entity, declared an encoding the parser lacks", (declared % "UTF-7" + entity).encode())]
        for name, data in cases:
            with self.subTest(name, data=data[:12]):
                self.assertIsNone(payproviders._xml_fields(data))
        for codec in ("utf-8", "utf-16", "utf-16-le"):
            with self.subTest("plain document", codec=codec):
                self.assertEqual(payproviders._xml_fields('<xml><appid>微信</appid></xml>'.encode(codec)),
                                 {"appid": "微信"})


if __name__ == "__main__":
    unittest.main()
