/*
 * Builds the start page HTML. StartPageHtml turns each configured device into a button whose
 * request is the compact JSON text from DeviceStartRequest, then adds the raw-start buttons with
 * their text unchanged. The button list is embedded as a JavaScript array, and a script lays it
 * out as absolutely positioned buttons that call app.startDevide. Positions come from the header's
 * constants so tests can click on computed points. Embedded JSON passes through Compact, and the
 * heading through HtmlText.
 */
#include "peers/service/start_page.h"

#include <json/json.h>

#include <cstdio>

namespace {

// Percent-encoding of every byte outside A-Z a-z 0-9 - _ . ~ (the service sends names so).
std::string PercentEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Each byte of a UTF-8 name is encoded separately with upper-case hex, for example a space
    // becomes "%20". buf holds '%', two digits and the terminator.
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  std::string s = Json::writeString(b, v);
  // Inside a <script>: "<" only occurs in strings, where \u003c means the same.
  std::string out;
  for (char c : s) out += c == '<' ? std::string("\\u003c") : std::string(1, c);
  return out;
}

// Escapes the four characters that matter in element text and double-quoted attributes; single
// quotes pass unchanged.
std::string HtmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

}  // namespace

std::string DeviceStartRequest(const ServiceDevice& d) {
  const std::string host = "127.0.0.1";
  Json::Value data;
  data["id"] = d.id;
  data["name"] = PercentEncode(d.name);
  data["term_name"] = d.id;
  data["state"] = "1";
  data["addr"] = "rtsp://" + host + ":" + std::to_string(d.rtsp) + "/desktop";
  data["port"] = std::to_string(d.ctrl);
  data["token"] = d.user + "#" + d.password;
  data["list"] = "";
  data["hIp"] = host + ":" + std::to_string(d.http);
  data["l_ip"] = host + ":" + std::to_string(d.http);
  data["snap_ch"] = "http://" + host + ":" + std::to_string(d.http) + "/screenshot";
  data["ch_port"] = 0;
  data["orient"] = d.orient;
  data["labelObj"] = "{\"idx\":\"" + d.id + "\"}";
  Json::Value root;
  root["code"] = d.code;
  root["msg"] = "ok";
  root["data"] = data;
  return Compact(root);
}

std::string StartPageHtml(const ServiceOptions& o) {
  Json::Value buttons(Json::arrayValue);
  for (const ServiceDevice& d : o.devices) {
    Json::Value b;
    b["label"] = d.name;
    // Stored as a string, so once the browser evaluates BUTTONS, app.startDevide receives the JSON
    // text itself.
    b["request"] = DeviceStartRequest(d);
    buttons.append(b);
  }
  for (const auto& [label, text] : o.rawStarts) {
    Json::Value b;
    b["label"] = label;
    b["request"] = text;
    buttons.append(b);
  }
  // The negative margins are half the 280x44 size, so left and top place each button's centre. The
  // centre is at x 160 and y 84 + i*56; the third button (i=2) is centred at y 196.
  char layout[256];
  snprintf(layout, sizeof layout,
           ".dev{position:absolute;left:%dpx;width:280px;height:44px;margin-left:-140px;margin-top:-22px;"
           "font-size:16px}\n",
           kFirstDeviceButtonX);
  std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Zorvane</title><style>\n"
      "body{margin:0;font-family:sans-serif;background:#f4f6fa;color:#222}\n"
      "h1{position:absolute;left:20px;top:8px;margin:0;font-size:22px}\n" +
      std::string(layout) +
      ".tools{position:absolute;left:340px;top:62px;width:300px}\n"
      ".tools button{display:block;width:220px;height:36px;margin-bottom:8px;font-size:15px}\n"
      "#log{position:absolute;left:680px;top:62px;right:20px;font-size:14px;white-space:pre-wrap}\n"
      "</style></head><body>\n<h1>" +
      HtmlText("我的设备") +
      "</h1>\n<div id=\"devices\"></div>\n<div class=\"tools\">\n"
      "<button onclick=\"app.devWindowArrange()\">排列窗口</button>\n"
      "<button onclick=\"app.closeAll()\">关闭全部设备</button>\n"
      "<button onclick=\"app.changeAccount()\">切换账号</button>\n"
      "<button onclick=\"app.setToken('', 'page-token')\">设置令牌</button>\n"
      "<button onclick=\"app.findDevice(''); app.getAllDevices()\">查找局域网设备</button>\n"
      "<button onclick=\"app.setDisconnectTime(300)\">空闲断开 300 秒</button>\n"
      "<button onclick=\"app.openSharedFolder()\">共享文件夹</button>\n"
      "</div>\n<div id=\"log\"></div>\n<script>\n"
      "var BUTTONS = " +
      Compact(buttons) +
      ";\n"
      "function show(t){var d=document.createElement('div');d.textContent=t;"
      "document.getElementById('log').appendChild(d);}\n"
      "BUTTONS.forEach(function(b,i){var e=document.createElement('button');e.className='dev';"
      "e.id='dev'+i;e.textContent=b.label;e.style.top=(" +
      std::to_string(kFirstDeviceButtonY) + "+i*" + std::to_string(kDeviceButtonStep) +
      ")+'px';e.onclick=function(){app.startDevide(b.request);};"
      "document.getElementById('devices').appendChild(e);});\n"
      "function ZV_Version(v){show('版本 '+v);}\n"
      "function ZV_DevOffline(c){show('设备离线 '+c);}\n"
      "function ZV_DeviceFind(l){show('局域网设备 '+l);}\n"
      "function ZV_StartWebServer(a){show('Web服务 '+a);}\n"
      "</script></body></html>\n";
  return html;
}
