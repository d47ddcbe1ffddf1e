#!/usr/bin/python3
"""The other side of the wire-format cross-check, written with dnspython.

  dnspython_crosscheck.py read CASES    CASES: [{"label", "wire": hex}]
      ->  dnspython's view of each message
  dnspython_crosscheck.py write CASES   CASES: [{"label", "id", "flags", "question", "records", "compress"}]
      ->  the message dnspython renders, and what a reader must find in it

CASES is a JSON file; the answer is JSON on standard output.

Record texts ("formatted") follow the engine's display rules, computed here from
dnspython's parsed record objects so that both sides are independent.
"""

import io
import json
import socket
import sys

import dns.flags
import dns.message
import dns.name
import dns.rdata
import dns.rdataclass
import dns.rdatatype
import dns.renderer
import dns.rrset
import dns.rdtypes.svcbbase as svcb


def decode(data):
    return data.decode("utf-8", "replace")


def name_text(name):
    """Labels joined by dots, lower-cased, no trailing dot; the root is ""."""
    return ".".join(decode(label) for label in name.labels if label != b"").lower()


def ipv6_text(address):
    # The engine shows IPv6 addresses as the system's inet_ntop does; dnspython's own text
    # form differs for some zero runs (it leaves "0:0" runs of equal length uncompressed).
    return socket.inet_ntop(socket.AF_INET6, socket.inet_pton(socket.AF_INET6, address))


def param_length(value):
    if value is None:
        return 0
    buffer = io.BytesIO()
    value.to_wire(buffer)
    return len(buffer.getvalue())


def https_text(rd):
    target = name_text(rd.target)
    parts = [str(rd.priority), target if target else "."]
    for key in sorted(rd.params):
        value = rd.params[key]
        length = param_length(value)
        if key == svcb.ParamKey.ALPN:
            if value.ids:
                parts.append("alpn=" + ",".join(decode(i) for i in value.ids))
        elif key == svcb.ParamKey.PORT and length == 2:
            parts.append("port=%d" % value.port)
        elif key == svcb.ParamKey.IPV4HINT and length >= 4:
            parts.append("ipv4hint=" + ",".join(value.addresses))
        elif key == svcb.ParamKey.ECH:
            parts.append("ech=%dB" % length)
        elif key == svcb.ParamKey.IPV6HINT and length >= 16:
            parts.append("ipv6hint=" + ",".join(ipv6_text(a) for a in value.addresses))
        else:
            parts.append("key%d=%dB" % (int(key), length))
    return " ".join(parts)


def hex_fallback(data):
    return "0x" + data[:32].hex() + ("\u2026" if len(data) > 32 else "")


def formatted(rd):
    t = rd.rdtype
    if t == dns.rdatatype.A:
        return rd.address
    if t == dns.rdatatype.AAAA:
        return ipv6_text(rd.address)
    if t in (dns.rdatatype.NS, dns.rdatatype.CNAME, dns.rdatatype.PTR):
        return name_text(rd.target)
    if t == dns.rdatatype.SOA:
        return "%s %s %d %d %d %d %d" % (name_text(rd.mname), name_text(rd.rname), rd.serial, rd.refresh,
                                         rd.retry, rd.expire, rd.minimum)
    if t == dns.rdatatype.MX:
        return "%d %s" % (rd.preference, name_text(rd.exchange))
    if t == dns.rdatatype.TXT:
        return " ".join(decode(s) for s in rd.strings)
    if t == dns.rdatatype.SRV:
        return "%d %d %d %s" % (rd.priority, rd.weight, rd.port, name_text(rd.target))
    if t == dns.rdatatype.HTTPS:
        return https_text(rd)
    if t == dns.rdatatype.CAA and rd.tag:
        return '%d %s "%s"' % (rd.flags, decode(rd.tag), decode(rd.value))
    return hex_fallback(rd.to_wire())


def record_view(rrset):
    (rd,) = list(rrset)
    return {
        "name": name_text(rrset.name),
        "nameLabels": [label.hex() for label in rrset.name.labels if label != b""],
        "type": int(rrset.rdtype),
        "class": int(rrset.rdclass),
        "ttl": rrset.ttl,
        "rdata": rd.to_wire().hex(),
        "text": rd.to_text(),
        "formatted": formatted(rd),
    }


def read(cases):
    results = []
    for case in cases:
        message = dns.message.from_wire(bytes.fromhex(case["wire"]), one_rr_per_rrset=True)
        results.append({
            "label": case["label"],
            "id": message.id,
            "flags": int(message.flags),
            "opcode": int(message.opcode()),
            "rcode": int(message.rcode()),
            "questions": [{"name": name_text(q.name), "type": int(q.rdtype), "class": int(q.rdclass)}
                          for q in message.question],
            "answers": [record_view(r) for r in message.answer],
            "authorities": [record_view(r) for r in message.authority],
            "additionals": [record_view(r) for r in message.additional],
            "edns": message.edns,
            "payload": message.payload if message.edns >= 0 else 0,
            "dnssecOK": bool(message.ednsflags & dns.flags.DO),
        })
    return results


SECTIONS = {"answer": dns.renderer.ANSWER, "authority": dns.renderer.AUTHORITY,
            "additional": dns.renderer.ADDITIONAL}


def write(cases):
    results = []
    for case in cases:
        renderer = dns.renderer.Renderer(case["id"], case["flags"], 65535)
        if not case["compress"]:
            renderer.compress = None
        question = case["question"]
        qname = dns.name.from_text(question["name"])
        renderer.add_question(qname, question["type"], question["class"])
        question_end = renderer.output.tell()
        expected = {"answer": [], "authority": [], "additional": []}
        for record in case["records"]:
            rrset = dns.rrset.from_text(record["name"], record["ttl"], record["class"], record["type"],
                                        record["text"])
            renderer.add_rrset(SECTIONS[record["section"]], rrset)
            expected[record["section"]].append(record_view(rrset))
        renderer.write_header()
        results.append({
            "label": case["label"],
            "wire": renderer.get_wire().hex(),
            "questionName": name_text(qname),
            "questionSectionEndOffset": question_end,
            "answers": expected["answer"],
            "authorities": expected["authority"],
            "additionals": expected["additional"],
        })
    return results


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, encoding="utf-8") as file:
        cases = json.load(file)
    json.dump(read(cases) if mode == "read" else write(cases), sys.stdout)


if __name__ == "__main__":
    main()
