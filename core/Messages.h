#pragma once
// The program's window message numbers. Engine job replies are WM_USER + 1000 + n,
// other jobs and application events WM_USER + 2000 + n; every one is handled by
// the main window (as a WindowMessageEvent whose type is the number).
#include "WindowMessages.h"

constexpr int WM_SHUTDOWNAPP = WM_USER + 1000;
constexpr int WM_CREATESESSION = WM_USER + 1001;
constexpr int WM_DELETESESSION = WM_USER + 1002;
constexpr int WM_PAUSESESSION = WM_USER + 1003;
constexpr int WM_RESUMESESSION = WM_USER + 1004;
constexpr int WM_DOWNLOADRATE = WM_USER + 1005;
constexpr int WM_UPLOADRATE = WM_USER + 1006;
constexpr int WM_SESSIONSETTINGS = WM_USER + 1007;
constexpr int WM_PROXYSETTINGS = WM_USER + 1008;
constexpr int WM_DHTSETTINGS = WM_USER + 1009;
constexpr int WM_PESETTINGS = WM_USER + 1010;
constexpr int WM_IPFILTER = WM_USER + 1011;
constexpr int WM_ACTIVELIMITS = WM_USER + 1012;
constexpr int WM_PROCESSALERTS = WM_USER + 1013;
constexpr int WM_POPALERTS = WM_USER + 1014;
constexpr int WM_SESSIONSTATUS = WM_USER + 1015;
constexpr int WM_TORRENTSTATUS = WM_USER + 1016;
constexpr int WM_QUEUEDOWN = WM_USER + 1017;
constexpr int WM_QUEUEUP = WM_USER + 1018;
constexpr int WM_DOWNLOADLIMIT = WM_USER + 1019;
constexpr int WM_UPLOADLIMIT = WM_USER + 1020;
constexpr int WM_REANNOUNCE = WM_USER + 1021;
constexpr int WM_RECHECK = WM_USER + 1022;
constexpr int WM_AUTOMANAGED = WM_USER + 1023;
constexpr int WM_ADDTORRENT = WM_USER + 1024;
constexpr int WM_ADDMAGNET = WM_USER + 1025;
constexpr int WM_ADDINFOHASH = WM_USER + 1026;
constexpr int WM_REMOVETORRENT = WM_USER + 1027;
constexpr int WM_RESUMETORRENT = WM_USER + 1028;
constexpr int WM_PAUSETORRENT = WM_USER + 1029;
constexpr int WM_TORRENTINFO = WM_USER + 1030;
constexpr int WM_TORRENTFILES = WM_USER + 1031;
constexpr int WM_TORRENTPIECES = WM_USER + 1032;
constexpr int WM_ALERTCATEGORY = WM_USER + 1033;
constexpr int WM_INITSESSION = WM_USER + 1034;
constexpr int WM_QUEUETOP = WM_USER + 1035;
constexpr int WM_QUEUEBOTTOM = WM_USER + 1036;
constexpr int WM_CLEARERROR = WM_USER + 1037;
constexpr int WM_SCRAPETRACKER = WM_USER + 1038;
constexpr int WM_GETFILEPRIORITY = WM_USER + 1039;
constexpr int WM_SETFILEPRIORITY = WM_USER + 1040;
constexpr int WM_SETSEQUENTIAL = WM_USER + 1041;
constexpr int WM_CONNECTEDPEERS = WM_USER + 1042;
constexpr int WM_FULLPEERLIST = WM_USER + 1043;
constexpr int WM_GETTRACKERS = WM_USER + 1044;
constexpr int WM_SETTRACKERS = WM_USER + 1045;
constexpr int WM_RENAMEFILE = WM_USER + 1046;
constexpr int WM_MOVESTORAGE = WM_USER + 1047;
constexpr int WM_SAVEPATH = WM_USER + 1048;
constexpr int WM_CHANGEDSTATUS = WM_USER + 1049;
constexpr int WM_ADDTORRENTS = WM_USER + 1050;
constexpr int WM_LAYOUTMODE = WM_USER + 2000;
constexpr int WM_INSTALLUPDATE = WM_USER + 2001;
constexpr int WM_SORTTORRENTSTATS = WM_USER + 2002;
constexpr int WM_URL = WM_USER + 2003;
constexpr int WM_APPLYBROWSEROPTIONS = WM_USER + 2004;
constexpr int WM_LOWDISKSPACE = WM_USER + 2005;
constexpr int WM_FOLDERCHANGED1 = WM_USER + 2006;
constexpr int WM_FOLDERCHANGED2 = WM_USER + 2007;
constexpr int WM_WAITFAILED = WM_USER + 2008;
constexpr int WM_REBUILDDEVICES = WM_USER + 2009;
constexpr int WM_REFILLENGINES = WM_USER + 2010;
constexpr int WM_DETAILTABS = WM_USER + 2012;
constexpr int WM_ONLINEUSERS = WM_USER + 2013;
constexpr int WM_SAVERESUMEDATA = WM_USER + 2014;
constexpr int WM_SHUTDOWNRSS = WM_USER + 2015;
constexpr int WM_RSSFEEDDATA = WM_USER + 2016;
constexpr int WM_SHUTDOWNBWS = WM_USER + 2017;
constexpr int WM_TRACKERDATA = WM_USER + 2018;
constexpr int WM_AVGINITIALIZE = WM_USER + 2019;
constexpr int WM_AVGFINALIZE = WM_USER + 2020;
constexpr int WM_AVGVERSION = WM_USER + 2021;
constexpr int WM_VDBVERSION = WM_USER + 2022;
constexpr int WM_AVGSCANFILE = WM_USER + 2023;
constexpr int WM_AVGSCANPATH = WM_USER + 2024;
constexpr int WM_UPDSINGLEFILE = WM_USER + 2025;
constexpr int WM_UPDMULTIFILE = WM_USER + 2026;
constexpr int WM_UPDINCREMENTAL = WM_USER + 2027;
constexpr int WM_PIECEPROGRESS = WM_APP + 3000;
constexpr int WM_FILEPROGRESS = WM_APP + 3001;
constexpr int WM_TRAYICON = WM_USER + 100;
// The registered messages of the single-instance protocol. Here they are local
// event numbers in the range Windows gives registered messages; a second
// instance reaches them as frames over the single-instance channel.
constexpr int WC_TERMINATE = 0xC001;
constexpr int WC_SHOWWINDOW = 0xC002;
