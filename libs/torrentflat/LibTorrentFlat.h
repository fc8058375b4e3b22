/*
 * LibTorrentFlat: the torrent engine's flat C interface (46 functions).
 *
 * Conventions shared by every call:
 *  - A session is a small integer id returned by CreateSession; 0 means "no session".
 *  - A torrent is named by its info-hash: 40 hexadecimal characters followed by a NUL.
 *  - Other texts (paths, links, names) are passed as a pointer plus a length in bytes
 *    (UTF-8; the text need not be NUL-terminated).
 *  - Text results go into a caller-owned buffer cleared to zero; the capacity passed is
 *    the buffer's size minus one, so the text always stays NUL-terminated.
 *  - Fixed results go into the packed little-endian records below.
 *  - Every call with an unknown or zero session, an unknown or malformed hash, or a
 *    NULL record returns its failure value and never crashes.
 *  - Up to three threads may call into one session at once; DeleteSession waits for
 *    the calls in flight.
 *  - The engine keeps "<hash>.torrent" and "<hash>.fastresume" in
 *    "<user app data>/Brambleworth/torrents/" and writes its log to
 *    "<user app data>/Brambleworth/LibTorrentFlat.log", where user app data is
 *    $XDG_DATA_HOME or else $HOME/.local/share. Beside them it keeps
 *    "<hash>.fastresume.old" (the resume data each write replaced), "<hash>.savepath"
 *    (the torrent's folder, as text) and, after a repair, the damaged bytes as
 *    "<hash>.torrent.bad" or "<hash>.fastresume.bad".
 *  - Resume data is written atomically: when a torrent is added, paused, finished, moved
 *    or renamed, every 5 seconds for each downloading torrent that changed, every 30
 *    seconds for each other torrent that changed, and at DeleteSession. A process killed
 *    at any moment loses at most the last few seconds of download progress; what the
 *    resume data does not cover is downloaded again, never assumed present.
 *  - Files read as ".torrent" files must be regular files of at most 10,000,000 bytes
 *    (libtorrent's own default load limit); FIFOs, devices, sockets and folders are
 *    refused at once, without reading from them.
 *  - With BRAMBLEWORTH_LOOPBACK_ONLY=1 no host name but "localhost" reaches libtorrent:
 *    trackers, web seeds and DHT nodes named by a host name (in ".torrent" files, magnet
 *    links and resume data) are left out of the torrent, with one log line per torrent;
 *    the kept ".torrent" stays as it was.
 */
#ifndef LIBTORRENTFLAT_H
#define LIBTORRENTFLAT_H

#include <stddef.h>
#include <stdint.h>

#if defined(LIBTORRENTFLAT_BUILD)
#define LTF_API __attribute__((visibility("default")))
#else
#define LTF_API
#endif

#ifdef __cplusplus
#define LTF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define LTF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ------------------------------------------------------------------------------------
 * Buffer sizes. Every record is allocated one or more bytes larger than its fields.
 * ---------------------------------------------------------------------------------- */
enum
{
    LTF_ADD_TORRENT_PARAMS_REC_SIZE = 309,
    LTF_SESSION_PARAMS_REC_SIZE = 309,
    LTF_SESSION_SETTINGS_REC_SIZE = 630,
    LTF_PROXY_SETTINGS_REC_SIZE = 533,
    LTF_DHT_SETTINGS_REC_SIZE = 17,
    LTF_PE_SETTINGS_REC_SIZE = 17,

    LTF_SESSION_STATUS_BUFFER_SIZE = 109,
    LTF_SESSION_RATE_TEXT_BYTES = 128, /* UTF-16, at most 64 units; capacity passed 127 */
    LTF_TORRENT_STATUS_BUFFER_SIZE = 1009,
    LTF_MAX_PEER_INFO = 200,
    LTF_PEER_INFO_BUFFER_SIZE = 172605,
    LTF_MAX_PEER_LIST = 8000,
    LTF_PEER_LIST_BUFFER_SIZE = 2176005,
    LTF_PIECES_COLUMNS = 4096,
    LTF_PIECES_BUFFER_SIZE = 16389,
    /* The largest ".torrent" file read or downloaded: libtorrent's own default load limit. */
    LTF_MAX_TORRENT_FILE_BYTES = 10000000,
    LTF_ALERTS_BUFFER_SIZE = 8192,   /* capacity passed 8191 */
    LTF_INFO_BUFFER_SIZE = 65536,    /* capacity passed 65535 */
    LTF_FILES_BUFFER_SIZE = 65536,   /* capacity passed 65535 */
    LTF_HASH_BUFFER_SIZE = 41,       /* 40 hex characters + NUL */
    LTF_MAGNET_BUFFER_SIZE = 4096,   /* room for a real link: pass LTF_MAGNET_BUFFER_SIZE - 1 */
    LTF_SAVE_PATH_BUFFER_SIZE = 4097 /* capacity passed 4096 */
};

#pragma pack(push, 1)

/* ------------------------------------------------------------------------------------
 * Settings records, built by the program's settings objects and read by the engine.
 * A text field is a fixed character array followed by an Int32 holding the number of
 * characters used. Rates and limits are bytes per second, -1 meaning unlimited.
 * ---------------------------------------------------------------------------------- */

/* Parameters for AddTorrentFile and AddMagnetLink. */
typedef struct TAddTorrentParamsRec
{
    int32_t storage_mode_compact;   /* 0; no effect (storage is always sparse) */
    int32_t paused;                 /* 4 */
    int32_t auto_managed;           /* 8 */
    int32_t duplicate_is_error;     /* 12 */
    int32_t max_connections;        /* 16 */
    int32_t max_uploads;            /* 20 */
    float prefered_ratio;           /* 24; no effect */
    int32_t torrent_upload_limit;   /* 28 */
    int32_t torrent_download_limit; /* 32 */
    int32_t resolve_countries;      /* 36; no effect */
    char save_path[260];            /* 40: at most 259 characters and a NUL */
    int32_t save_path_len;          /* 300 */
} TAddTorrentParamsRec;

/* Parameters for InitializeSession. */
typedef struct TSessionParamsRec
{
    int32_t listen_port_lo;        /* 0 */
    int32_t listen_port_hi;        /* 4 */
    int32_t download_limit;        /* 8 */
    int32_t upload_limit;          /* 12 */
    int32_t max_connections;       /* 16 */
    int32_t upload_slots_limit;    /* 20 */
    int32_t half_open_limit;       /* 24; no effect */
    char bind_to_interface[256];   /* 28: no terminator when all 256 are used */
    int32_t bind_to_interface_len; /* 284 */
    int32_t ip_filtering;          /* 288 */
    int32_t start_upnp;            /* 292 */
    int32_t start_natpmp;          /* 296 */
    int32_t start_lsd;             /* 300 */
    int32_t start_dht;             /* 304 */
} TSessionParamsRec;

/* Parameters for SetSessionSettings (every field 4 bytes wide unless said). */
typedef struct TSessionSettingsRec
{
    char user_agent[128];                              /* 0 */
    int32_t user_agent_len;                            /* 128 */
    int32_t tracker_completion_timeout;                /* 132 */
    int32_t tracker_receive_timeout;                   /* 136 */
    int32_t stop_tracker_timeout;                      /* 140 */
    int32_t tracker_maximum_response_length;           /* 144 */
    int32_t piece_timeout;                             /* 148 */
    int32_t request_timeout;                           /* 152 */
    float request_queue_time;                          /* 156 */
    int32_t max_allowed_in_request_queue;              /* 160 */
    int32_t max_out_request_queue;                     /* 164 */
    int32_t whole_pieces_threshold;                    /* 168 */
    int32_t peer_timeout;                              /* 172 */
    int32_t urlseed_timeout;                           /* 176 */
    int32_t urlseed_pipeline_size;                     /* 180 */
    int32_t urlseed_wait_retry;                        /* 184 */
    int32_t file_pool_size;                            /* 188 */
    int32_t allow_multiple_connections_per_ip;         /* 192 */
    int32_t max_failcount;                             /* 196 */
    int32_t min_reconnect_time;                        /* 200 */
    int32_t peer_connect_timeout;                      /* 204 */
    int32_t ignore_limits_on_local_network;            /* 208 */
    int32_t connection_speed;                          /* 212 */
    int32_t send_redundant_have;                       /* 216 */
    int32_t lazy_bitfields;                            /* 220 */
    int32_t inactivity_timeout;                        /* 224 */
    int32_t unchoke_interval;                          /* 228 */
    int32_t optimistic_unchoke_multiplier;             /* 232 */
    char announce_ip[256];                             /* 236 */
    int32_t announce_ip_len;                           /* 492 */
    int32_t num_want;                                  /* 496 */
    int32_t initial_picker_threshold;                  /* 500 */
    int32_t allowed_fast_set_size;                     /* 504 */
    int32_t max_outstanding_disk_bytes_per_connection; /* 508 */
    int32_t handshake_timeout;                         /* 512 */
    int32_t use_dht_as_fallback;                       /* 516 */
    int32_t free_torrent_hashes;                       /* 520 */
    int32_t upnp_ignore_nonrouters;                    /* 524 */
    int32_t send_buffer_watermark;                     /* 528 */
    int32_t auto_upload_slots;                         /* 532 */
    int32_t use_parole_mode;                           /* 536 */
    int32_t cache_size;                                /* 540 */
    int32_t cache_expiry;                              /* 544 */
    int32_t outgoing_ports_lo;                         /* 548 */
    int32_t outgoing_ports_hi;                         /* 552 */
    char peer_tos;                                     /* 556: one byte */
    int32_t active_downloads;                          /* 557 */
    int32_t active_seeds;                              /* 561 */
    int32_t active_limit;                              /* 565 */
    int32_t dont_count_slow_torrents;                  /* 569 */
    int32_t auto_manage_interval;                      /* 573 */
    float share_ratio_limit;                           /* 577 */
    float seed_time_ratio_limit;                       /* 581 */
    int32_t seed_time_limit;                           /* 585 */
    float peer_turnover;                               /* 589 */
    float peer_turnover_cutoff;                        /* 593 */
    int32_t close_redundant_connections;               /* 597 */
    int32_t auto_scrape_interval;                      /* 601 */
    int32_t auto_scrape_min_interval;                  /* 605 */
    int32_t max_peerlist_size;                         /* 609 */
    int32_t min_announce_interval;                     /* 613 */
    int32_t prioritize_partial_pieces;                 /* 617 */
    int32_t auto_manage_startup;                       /* 621 */
    int32_t rate_limit_ip_overhead;                    /* 625 */
} TSessionSettingsRec;

/* Parameters for SetProxySettings. _type uses the network panel's proxy kind numbers
 * (0 none, 1 socks4, 2 socks5, 3 socks5 with password, 4 http, 5 http with password). */
typedef struct TProxySettingsRec
{
    char hostname[256];   /* 0 */
    int32_t hostname_len; /* 256 */
    int32_t port;         /* 260 */
    char username[128];   /* 264 */
    int32_t username_len; /* 392 */
    char password[128];   /* 396 */
    int32_t password_len; /* 524 */
    int32_t _type;        /* 528 */
} TProxySettingsRec;

/* Parameters for SetDhtSettings. */
typedef struct TDhtSettingsRec
{
    int32_t max_peers_reply;  /* 0 */
    int32_t search_branching; /* 4 */
    int32_t service_port;     /* 8; no effect */
    int32_t max_fail_count;   /* 12 */
} TDhtSettingsRec;

/* Parameters for SetPeSettings (0 forced, 1 enabled, 2 disabled; levels 0 plaintext,
 * 1 rc4, 2 both, any other value both). */
typedef struct TPeSettingsRec
{
    int32_t out_enc_policy;    /* 0 */
    int32_t in_enc_policy;     /* 4 */
    int32_t allowed_enc_level; /* 8 */
    int32_t prefer_rc4;        /* 12 */
} TPeSettingsRec;

/* ------------------------------------------------------------------------------------
 * Result records, filled by the engine.
 * char[n]: 8-bit text ending at the first NUL or after n bytes.
 * ---------------------------------------------------------------------------------- */

/* GetSessionStatus. */
typedef struct TSessionStatusRec
{
    int32_t session_flag;             /* 0: 1 while the session has had incoming connections */
    float upload_rate;                /* 4 */
    float download_rate;              /* 8 */
    float payload_upload_rate;        /* 12 */
    float payload_download_rate;      /* 16 */
    int64_t total_downloaded;         /* 20 */
    int64_t total_uploaded;           /* 28 */
    int64_t total_payload_downloaded; /* 36 */
    int64_t total_payload_uploaded;   /* 44 */
    int64_t redundant_bytes;          /* 52 */
    int64_t failed_bytes;             /* 60 */
    int32_t connected_peers;          /* 68 */
    int32_t unchoked_peers;           /* 72 */
    int32_t allowed_upload_slots;     /* 76 */
    int32_t up_bandwidth_queue;       /* 80 */
    int32_t down_bandwidth_queue;     /* 84 */
    int32_t dht_nodes;                /* 88 */
    int32_t dht_node_cache;           /* 92 */
    int32_t dht_torrents;             /* 96 */
    int64_t dht_global_nodes;         /* 100 */
} TSessionStatusRec;

/* GetTorrentStatus. state: 0 queued for checking, 1 checking, 2 fetching metadata,
 * 3 downloading, 4 finished, 5 seeding, 6 allocating, 7 resuming. */
typedef struct TTorrentStatusRec
{
    int32_t is_sequential_download; /* 0 */
    int32_t download_limit;         /* 4 */
    int32_t upload_limit;           /* 8 */
    int32_t auto_managed;           /* 12 */
    int32_t queue_position;         /* 16 */
    char name[256];                 /* 20 */
    int64_t size;                   /* 276 */
    int32_t state;                  /* 284 */
    int32_t paused;                 /* 288 */
    float progress;                 /* 292 */
    char error[256];                /* 296 */
    int32_t next_announce;          /* 552: seconds */
    int32_t announce_interval;      /* 556: seconds */
    char current_tracker[256];      /* 560 */
    int64_t total_download;         /* 816 */
    int64_t total_upload;           /* 824 */
    int64_t total_payload_download; /* 832 */
    int64_t total_payload_upload;   /* 840 */
    int64_t total_failed_bytes;     /* 848 */
    int64_t total_redundant_bytes;  /* 856 */
    float download_rate;            /* 864 */
    float upload_rate;              /* 868 */
    float download_payload_rate;    /* 872 */
    float upload_payload_rate;      /* 876 */
    int32_t num_seeds;              /* 880 */
    int32_t num_peers;              /* 884 */
    int32_t num_complete;           /* 888 */
    int32_t num_incomplete;         /* 892 */
    int32_t list_seeds;             /* 896 */
    int32_t list_peers;             /* 900 */
    int32_t connect_candidates;     /* 904 */
    int32_t num_pieces;             /* 908 */
    int64_t total_done;             /* 912 */
    int64_t total_wanted_done;      /* 920 */
    int64_t total_wanted;           /* 928 */
    float distributed_copies;       /* 936 */
    int32_t block_size;             /* 940 */
    int32_t num_uploads;            /* 944 */
    int32_t num_connections;        /* 948 */
    int32_t uploads_limit;          /* 952 */
    int32_t connections_limit;      /* 956 */
    int32_t storage_mode;           /* 960: 0 sparse, 1 allocate */
    int32_t up_bandwidth_queue;     /* 964 */
    int32_t down_bandwidth_queue;   /* 968 */
    int64_t all_time_upload;        /* 972 */
    int64_t all_time_download;      /* 980 */
    int32_t active_time;            /* 988: seconds */
    int32_t seeding_time;           /* 992: seconds */
    int32_t seed_rank;              /* 996 */
    int32_t last_scrape;            /* 1000: seconds since, -1 never */
    int32_t has_incoming;           /* 1004 */
} TTorrentStatusRec;

/* Peer state bits of TPeerInfoRec.flags. */
enum
{
    LTF_PEER_INTERESTING = 0x1,
    LTF_PEER_CHOKED = 0x2,
    LTF_PEER_REMOTE_INTERESTED = 0x4,
    LTF_PEER_REMOTE_CHOKED = 0x8,
    LTF_PEER_SUPPORTS_EXTENSIONS = 0x10,
    LTF_PEER_LOCAL_CONNECTION = 0x20,
    LTF_PEER_HANDSHAKE = 0x40,
    LTF_PEER_CONNECTING = 0x80,
    LTF_PEER_QUEUED = 0x100,
    LTF_PEER_ON_PAROLE = 0x200,
    LTF_PEER_SEED = 0x400,
    LTF_PEER_OPTIMISTIC_UNCHOKE = 0x800,
    LTF_PEER_SNUBBED = 0x1000,
    LTF_PEER_UPLOAD_ONLY = 0x2000,
    LTF_PEER_RC4_ENCRYPTED = 0x100000,
    LTF_PEER_PLAINTEXT_ENCRYPTED = 0x200000
};

/* Source bits of TPeerInfoRec.source and TPeerListEntry.source. */
enum
{
    LTF_SOURCE_TRACKER = 0x1,
    LTF_SOURCE_DHT = 0x2,
    LTF_SOURCE_PEX = 0x4,
    LTF_SOURCE_LSD = 0x8,
    LTF_SOURCE_RESUME_DATA = 0x10,
    LTF_SOURCE_INCOMING = 0x20
};

/* One connected peer. read_state / write_state: 1 torrent, 2 global, 3 network, else idle. */
typedef struct TPeerInfoRec
{
    int32_t flags;                   /* 0 */
    int32_t source;                  /* 4 */
    int32_t read_state;              /* 8 */
    int32_t write_state;             /* 12 */
    char ip[256];                    /* 16: "address:port" */
    float up_speed;                  /* 272 */
    float down_speed;                /* 276 */
    float payload_up_speed;          /* 280 */
    float payload_down_speed;        /* 284 */
    int64_t total_download;          /* 288 */
    int64_t total_upload;            /* 296 */
    char pid[41];                    /* 304: 40 hex characters */
    int32_t upload_limit;            /* 345 */
    int32_t download_limit;          /* 349 */
    int64_t last_request;            /* 353: milliseconds */
    int64_t last_active;             /* 361: milliseconds */
    int32_t request_timeout;         /* 369 */
    int32_t send_buffer_size;        /* 373 */
    int32_t used_send_buffer;        /* 377 */
    int32_t receive_buffer_size;     /* 381 */
    int32_t used_receive_buffer;     /* 385 */
    int32_t num_hashfails;           /* 389 */
    char country[2];                 /* 393: no terminator */
    char inet_as_name[256];          /* 395 */
    int32_t inet_as;                 /* 651 */
    int64_t load_balancing;          /* 655 */
    int32_t download_queue_length;   /* 663 */
    int32_t requests_in_buffer;      /* 667 */
    int32_t target_dl_queue_length;  /* 671 */
    int32_t upload_queue_length;     /* 675 */
    int32_t failcount;               /* 679 */
    int32_t downloading_piece_index; /* 683 */
    int32_t downloading_block_index; /* 687 */
    int32_t downloading_progress;    /* 691 */
    int32_t downloading_total;       /* 695 */
    char client[128];                /* 699 */
    int32_t connection_type;         /* 827 */
    int32_t remote_dl_rate;          /* 831 */
    int32_t pending_disk_bytes;      /* 835 */
    int32_t send_quota;              /* 839 */
    int32_t receive_quota;           /* 843 */
    int32_t rtt;                     /* 847 */
    int32_t download_rate_peak;      /* 851 */
    int32_t upload_rate_peak;        /* 855 */
    float progress;                  /* 859 */
} TPeerInfoRec;

/* GetPeerInfoData: the first min(count, 200) entries are valid. */
typedef struct TPeerInfoList
{
    TPeerInfoRec peers[LTF_MAX_PEER_INFO]; /* 0 */
    int32_t count;                         /* 172600 */
} TPeerInfoList;

/* One known peer of the full peer list. */
typedef struct TPeerListEntry
{
    char address[256];  /* 0: "address:port" */
    int32_t ban_state;  /* 256: 1 banned */
    int32_t fail_count; /* 260 */
    int32_t source;     /* 264 */
    int32_t flag_image; /* 268: country flag index, 0 when unknown */
} TPeerListEntry;

/* GetFullPeerList: the first min(count, 8000) entries are valid. */
typedef struct TFullPeerList
{
    TPeerListEntry entries[LTF_MAX_PEER_LIST]; /* 0 */
    int32_t count;                             /* 2176000 */
} TFullPeerList;

/* GetTorrentPieces: one colour (0x00BBGGRR) per pixel column, white = background. */
typedef struct TPiecesRec
{
    int32_t colours[LTF_PIECES_COLUMNS]; /* 0 */
    float progress;                      /* 16384 */
} TPiecesRec;

#pragma pack(pop)

/* Piece map colours. */
enum
{
    LTF_COLOUR_BACKGROUND = 0xFFFFFF, /* missing */
    LTF_COLOUR_HAVE = 0xCC6600,       /* complete pieces (blue) */
    LTF_COLOUR_PARTIAL = 0x00A5FF,    /* being downloaded (orange) */
    LTF_COLOUR_EMPTY_BAR = 0x00D328
};

/* ------------------------------------------------------------------------------------
 * Layout checks: these records are shared byte for byte with the program.
 * ---------------------------------------------------------------------------------- */
#define LTF_OFFSET(type, field, off)                                                                         \
    LTF_STATIC_ASSERT(offsetof(type, field) == (off), #type "." #field " offset")
#define LTF_SIZE(type, size) LTF_STATIC_ASSERT(sizeof(type) == (size), #type " size")

LTF_STATIC_ASSERT(sizeof(float) == 4, "Single is 32 bits");

LTF_OFFSET(TAddTorrentParamsRec, storage_mode_compact, 0);
LTF_OFFSET(TAddTorrentParamsRec, paused, 4);
LTF_OFFSET(TAddTorrentParamsRec, auto_managed, 8);
LTF_OFFSET(TAddTorrentParamsRec, duplicate_is_error, 12);
LTF_OFFSET(TAddTorrentParamsRec, max_connections, 16);
LTF_OFFSET(TAddTorrentParamsRec, max_uploads, 20);
LTF_OFFSET(TAddTorrentParamsRec, prefered_ratio, 24);
LTF_OFFSET(TAddTorrentParamsRec, torrent_upload_limit, 28);
LTF_OFFSET(TAddTorrentParamsRec, torrent_download_limit, 32);
LTF_OFFSET(TAddTorrentParamsRec, resolve_countries, 36);
LTF_OFFSET(TAddTorrentParamsRec, save_path, 40);
LTF_OFFSET(TAddTorrentParamsRec, save_path_len, 300);
LTF_SIZE(TAddTorrentParamsRec, 304);

LTF_OFFSET(TSessionParamsRec, listen_port_lo, 0);
LTF_OFFSET(TSessionParamsRec, listen_port_hi, 4);
LTF_OFFSET(TSessionParamsRec, download_limit, 8);
LTF_OFFSET(TSessionParamsRec, upload_limit, 12);
LTF_OFFSET(TSessionParamsRec, max_connections, 16);
LTF_OFFSET(TSessionParamsRec, upload_slots_limit, 20);
LTF_OFFSET(TSessionParamsRec, half_open_limit, 24);
LTF_OFFSET(TSessionParamsRec, bind_to_interface, 28);
LTF_OFFSET(TSessionParamsRec, bind_to_interface_len, 284);
LTF_OFFSET(TSessionParamsRec, ip_filtering, 288);
LTF_OFFSET(TSessionParamsRec, start_upnp, 292);
LTF_OFFSET(TSessionParamsRec, start_natpmp, 296);
LTF_OFFSET(TSessionParamsRec, start_lsd, 300);
LTF_OFFSET(TSessionParamsRec, start_dht, 304);
LTF_SIZE(TSessionParamsRec, 308);

LTF_OFFSET(TSessionSettingsRec, user_agent, 0);
LTF_OFFSET(TSessionSettingsRec, user_agent_len, 128);
LTF_OFFSET(TSessionSettingsRec, tracker_completion_timeout, 132);
LTF_OFFSET(TSessionSettingsRec, tracker_receive_timeout, 136);
LTF_OFFSET(TSessionSettingsRec, stop_tracker_timeout, 140);
LTF_OFFSET(TSessionSettingsRec, tracker_maximum_response_length, 144);
LTF_OFFSET(TSessionSettingsRec, piece_timeout, 148);
LTF_OFFSET(TSessionSettingsRec, request_timeout, 152);
LTF_OFFSET(TSessionSettingsRec, request_queue_time, 156);
LTF_OFFSET(TSessionSettingsRec, max_allowed_in_request_queue, 160);
LTF_OFFSET(TSessionSettingsRec, max_out_request_queue, 164);
LTF_OFFSET(TSessionSettingsRec, whole_pieces_threshold, 168);
LTF_OFFSET(TSessionSettingsRec, peer_timeout, 172);
LTF_OFFSET(TSessionSettingsRec, urlseed_timeout, 176);
LTF_OFFSET(TSessionSettingsRec, urlseed_pipeline_size, 180);
LTF_OFFSET(TSessionSettingsRec, urlseed_wait_retry, 184);
LTF_OFFSET(TSessionSettingsRec, file_pool_size, 188);
LTF_OFFSET(TSessionSettingsRec, allow_multiple_connections_per_ip, 192);
LTF_OFFSET(TSessionSettingsRec, max_failcount, 196);
LTF_OFFSET(TSessionSettingsRec, min_reconnect_time, 200);
LTF_OFFSET(TSessionSettingsRec, peer_connect_timeout, 204);
LTF_OFFSET(TSessionSettingsRec, ignore_limits_on_local_network, 208);
LTF_OFFSET(TSessionSettingsRec, connection_speed, 212);
LTF_OFFSET(TSessionSettingsRec, send_redundant_have, 216);
LTF_OFFSET(TSessionSettingsRec, lazy_bitfields, 220);
LTF_OFFSET(TSessionSettingsRec, inactivity_timeout, 224);
LTF_OFFSET(TSessionSettingsRec, unchoke_interval, 228);
LTF_OFFSET(TSessionSettingsRec, optimistic_unchoke_multiplier, 232);
LTF_OFFSET(TSessionSettingsRec, announce_ip, 236);
LTF_OFFSET(TSessionSettingsRec, announce_ip_len, 492);
LTF_OFFSET(TSessionSettingsRec, num_want, 496);
LTF_OFFSET(TSessionSettingsRec, initial_picker_threshold, 500);
LTF_OFFSET(TSessionSettingsRec, allowed_fast_set_size, 504);
LTF_OFFSET(TSessionSettingsRec, max_outstanding_disk_bytes_per_connection, 508);
LTF_OFFSET(TSessionSettingsRec, handshake_timeout, 512);
LTF_OFFSET(TSessionSettingsRec, use_dht_as_fallback, 516);
LTF_OFFSET(TSessionSettingsRec, free_torrent_hashes, 520);
LTF_OFFSET(TSessionSettingsRec, upnp_ignore_nonrouters, 524);
LTF_OFFSET(TSessionSettingsRec, send_buffer_watermark, 528);
LTF_OFFSET(TSessionSettingsRec, auto_upload_slots, 532);
LTF_OFFSET(TSessionSettingsRec, use_parole_mode, 536);
LTF_OFFSET(TSessionSettingsRec, cache_size, 540);
LTF_OFFSET(TSessionSettingsRec, cache_expiry, 544);
LTF_OFFSET(TSessionSettingsRec, outgoing_ports_lo, 548);
LTF_OFFSET(TSessionSettingsRec, outgoing_ports_hi, 552);
LTF_OFFSET(TSessionSettingsRec, peer_tos, 556);
LTF_OFFSET(TSessionSettingsRec, active_downloads, 557);
LTF_OFFSET(TSessionSettingsRec, active_seeds, 561);
LTF_OFFSET(TSessionSettingsRec, active_limit, 565);
LTF_OFFSET(TSessionSettingsRec, dont_count_slow_torrents, 569);
LTF_OFFSET(TSessionSettingsRec, auto_manage_interval, 573);
LTF_OFFSET(TSessionSettingsRec, share_ratio_limit, 577);
LTF_OFFSET(TSessionSettingsRec, seed_time_ratio_limit, 581);
LTF_OFFSET(TSessionSettingsRec, seed_time_limit, 585);
LTF_OFFSET(TSessionSettingsRec, peer_turnover, 589);
LTF_OFFSET(TSessionSettingsRec, peer_turnover_cutoff, 593);
LTF_OFFSET(TSessionSettingsRec, close_redundant_connections, 597);
LTF_OFFSET(TSessionSettingsRec, auto_scrape_interval, 601);
LTF_OFFSET(TSessionSettingsRec, auto_scrape_min_interval, 605);
LTF_OFFSET(TSessionSettingsRec, max_peerlist_size, 609);
LTF_OFFSET(TSessionSettingsRec, min_announce_interval, 613);
LTF_OFFSET(TSessionSettingsRec, prioritize_partial_pieces, 617);
LTF_OFFSET(TSessionSettingsRec, auto_manage_startup, 621);
LTF_OFFSET(TSessionSettingsRec, rate_limit_ip_overhead, 625);
LTF_SIZE(TSessionSettingsRec, 629);

LTF_OFFSET(TProxySettingsRec, hostname, 0);
LTF_OFFSET(TProxySettingsRec, hostname_len, 256);
LTF_OFFSET(TProxySettingsRec, port, 260);
LTF_OFFSET(TProxySettingsRec, username, 264);
LTF_OFFSET(TProxySettingsRec, username_len, 392);
LTF_OFFSET(TProxySettingsRec, password, 396);
LTF_OFFSET(TProxySettingsRec, password_len, 524);
LTF_OFFSET(TProxySettingsRec, _type, 528);
LTF_SIZE(TProxySettingsRec, 532);

LTF_OFFSET(TDhtSettingsRec, max_peers_reply, 0);
LTF_OFFSET(TDhtSettingsRec, search_branching, 4);
LTF_OFFSET(TDhtSettingsRec, service_port, 8);
LTF_OFFSET(TDhtSettingsRec, max_fail_count, 12);
LTF_SIZE(TDhtSettingsRec, 16);

LTF_OFFSET(TPeSettingsRec, out_enc_policy, 0);
LTF_OFFSET(TPeSettingsRec, in_enc_policy, 4);
LTF_OFFSET(TPeSettingsRec, allowed_enc_level, 8);
LTF_OFFSET(TPeSettingsRec, prefer_rc4, 12);
LTF_SIZE(TPeSettingsRec, 16);

LTF_OFFSET(TSessionStatusRec, session_flag, 0);
LTF_OFFSET(TSessionStatusRec, upload_rate, 4);
LTF_OFFSET(TSessionStatusRec, download_rate, 8);
LTF_OFFSET(TSessionStatusRec, payload_upload_rate, 12);
LTF_OFFSET(TSessionStatusRec, payload_download_rate, 16);
LTF_OFFSET(TSessionStatusRec, total_downloaded, 20);
LTF_OFFSET(TSessionStatusRec, total_uploaded, 28);
LTF_OFFSET(TSessionStatusRec, total_payload_downloaded, 36);
LTF_OFFSET(TSessionStatusRec, total_payload_uploaded, 44);
LTF_OFFSET(TSessionStatusRec, redundant_bytes, 52);
LTF_OFFSET(TSessionStatusRec, failed_bytes, 60);
LTF_OFFSET(TSessionStatusRec, connected_peers, 68);
LTF_OFFSET(TSessionStatusRec, unchoked_peers, 72);
LTF_OFFSET(TSessionStatusRec, allowed_upload_slots, 76);
LTF_OFFSET(TSessionStatusRec, up_bandwidth_queue, 80);
LTF_OFFSET(TSessionStatusRec, down_bandwidth_queue, 84);
LTF_OFFSET(TSessionStatusRec, dht_nodes, 88);
LTF_OFFSET(TSessionStatusRec, dht_node_cache, 92);
LTF_OFFSET(TSessionStatusRec, dht_torrents, 96);
LTF_OFFSET(TSessionStatusRec, dht_global_nodes, 100);
LTF_SIZE(TSessionStatusRec, 108);

LTF_OFFSET(TTorrentStatusRec, is_sequential_download, 0);
LTF_OFFSET(TTorrentStatusRec, download_limit, 4);
LTF_OFFSET(TTorrentStatusRec, upload_limit, 8);
LTF_OFFSET(TTorrentStatusRec, auto_managed, 12);
LTF_OFFSET(TTorrentStatusRec, queue_position, 16);
LTF_OFFSET(TTorrentStatusRec, name, 20);
LTF_OFFSET(TTorrentStatusRec, size, 276);
LTF_OFFSET(TTorrentStatusRec, state, 284);
LTF_OFFSET(TTorrentStatusRec, paused, 288);
LTF_OFFSET(TTorrentStatusRec, progress, 292);
LTF_OFFSET(TTorrentStatusRec, error, 296);
LTF_OFFSET(TTorrentStatusRec, next_announce, 552);
LTF_OFFSET(TTorrentStatusRec, announce_interval, 556);
LTF_OFFSET(TTorrentStatusRec, current_tracker, 560);
LTF_OFFSET(TTorrentStatusRec, total_download, 816);
LTF_OFFSET(TTorrentStatusRec, total_upload, 824);
LTF_OFFSET(TTorrentStatusRec, total_payload_download, 832);
LTF_OFFSET(TTorrentStatusRec, total_payload_upload, 840);
LTF_OFFSET(TTorrentStatusRec, total_failed_bytes, 848);
LTF_OFFSET(TTorrentStatusRec, total_redundant_bytes, 856);
LTF_OFFSET(TTorrentStatusRec, download_rate, 864);
LTF_OFFSET(TTorrentStatusRec, upload_rate, 868);
LTF_OFFSET(TTorrentStatusRec, download_payload_rate, 872);
LTF_OFFSET(TTorrentStatusRec, upload_payload_rate, 876);
LTF_OFFSET(TTorrentStatusRec, num_seeds, 880);
LTF_OFFSET(TTorrentStatusRec, num_peers, 884);
LTF_OFFSET(TTorrentStatusRec, num_complete, 888);
LTF_OFFSET(TTorrentStatusRec, num_incomplete, 892);
LTF_OFFSET(TTorrentStatusRec, list_seeds, 896);
LTF_OFFSET(TTorrentStatusRec, list_peers, 900);
LTF_OFFSET(TTorrentStatusRec, connect_candidates, 904);
LTF_OFFSET(TTorrentStatusRec, num_pieces, 908);
LTF_OFFSET(TTorrentStatusRec, total_done, 912);
LTF_OFFSET(TTorrentStatusRec, total_wanted_done, 920);
LTF_OFFSET(TTorrentStatusRec, total_wanted, 928);
LTF_OFFSET(TTorrentStatusRec, distributed_copies, 936);
LTF_OFFSET(TTorrentStatusRec, block_size, 940);
LTF_OFFSET(TTorrentStatusRec, num_uploads, 944);
LTF_OFFSET(TTorrentStatusRec, num_connections, 948);
LTF_OFFSET(TTorrentStatusRec, uploads_limit, 952);
LTF_OFFSET(TTorrentStatusRec, connections_limit, 956);
LTF_OFFSET(TTorrentStatusRec, storage_mode, 960);
LTF_OFFSET(TTorrentStatusRec, up_bandwidth_queue, 964);
LTF_OFFSET(TTorrentStatusRec, down_bandwidth_queue, 968);
LTF_OFFSET(TTorrentStatusRec, all_time_upload, 972);
LTF_OFFSET(TTorrentStatusRec, all_time_download, 980);
LTF_OFFSET(TTorrentStatusRec, active_time, 988);
LTF_OFFSET(TTorrentStatusRec, seeding_time, 992);
LTF_OFFSET(TTorrentStatusRec, seed_rank, 996);
LTF_OFFSET(TTorrentStatusRec, last_scrape, 1000);
LTF_OFFSET(TTorrentStatusRec, has_incoming, 1004);
LTF_SIZE(TTorrentStatusRec, 1008);

LTF_OFFSET(TPeerInfoRec, flags, 0);
LTF_OFFSET(TPeerInfoRec, source, 4);
LTF_OFFSET(TPeerInfoRec, read_state, 8);
LTF_OFFSET(TPeerInfoRec, write_state, 12);
LTF_OFFSET(TPeerInfoRec, ip, 16);
LTF_OFFSET(TPeerInfoRec, up_speed, 272);
LTF_OFFSET(TPeerInfoRec, down_speed, 276);
LTF_OFFSET(TPeerInfoRec, payload_up_speed, 280);
LTF_OFFSET(TPeerInfoRec, payload_down_speed, 284);
LTF_OFFSET(TPeerInfoRec, total_download, 288);
LTF_OFFSET(TPeerInfoRec, total_upload, 296);
LTF_OFFSET(TPeerInfoRec, pid, 304);
LTF_OFFSET(TPeerInfoRec, upload_limit, 345);
LTF_OFFSET(TPeerInfoRec, download_limit, 349);
LTF_OFFSET(TPeerInfoRec, last_request, 353);
LTF_OFFSET(TPeerInfoRec, last_active, 361);
LTF_OFFSET(TPeerInfoRec, request_timeout, 369);
LTF_OFFSET(TPeerInfoRec, send_buffer_size, 373);
LTF_OFFSET(TPeerInfoRec, used_send_buffer, 377);
LTF_OFFSET(TPeerInfoRec, receive_buffer_size, 381);
LTF_OFFSET(TPeerInfoRec, used_receive_buffer, 385);
LTF_OFFSET(TPeerInfoRec, num_hashfails, 389);
LTF_OFFSET(TPeerInfoRec, country, 393);
LTF_OFFSET(TPeerInfoRec, inet_as_name, 395);
LTF_OFFSET(TPeerInfoRec, inet_as, 651);
LTF_OFFSET(TPeerInfoRec, load_balancing, 655);
LTF_OFFSET(TPeerInfoRec, download_queue_length, 663);
LTF_OFFSET(TPeerInfoRec, requests_in_buffer, 667);
LTF_OFFSET(TPeerInfoRec, target_dl_queue_length, 671);
LTF_OFFSET(TPeerInfoRec, upload_queue_length, 675);
LTF_OFFSET(TPeerInfoRec, failcount, 679);
LTF_OFFSET(TPeerInfoRec, downloading_piece_index, 683);
LTF_OFFSET(TPeerInfoRec, downloading_block_index, 687);
LTF_OFFSET(TPeerInfoRec, downloading_progress, 691);
LTF_OFFSET(TPeerInfoRec, downloading_total, 695);
LTF_OFFSET(TPeerInfoRec, client, 699);
LTF_OFFSET(TPeerInfoRec, connection_type, 827);
LTF_OFFSET(TPeerInfoRec, remote_dl_rate, 831);
LTF_OFFSET(TPeerInfoRec, pending_disk_bytes, 835);
LTF_OFFSET(TPeerInfoRec, send_quota, 839);
LTF_OFFSET(TPeerInfoRec, receive_quota, 843);
LTF_OFFSET(TPeerInfoRec, rtt, 847);
LTF_OFFSET(TPeerInfoRec, download_rate_peak, 851);
LTF_OFFSET(TPeerInfoRec, upload_rate_peak, 855);
LTF_OFFSET(TPeerInfoRec, progress, 859);
LTF_SIZE(TPeerInfoRec, 863);
LTF_OFFSET(TPeerInfoList, count, 172600);
LTF_SIZE(TPeerInfoList, 172604);

LTF_OFFSET(TPeerListEntry, address, 0);
LTF_OFFSET(TPeerListEntry, ban_state, 256);
LTF_OFFSET(TPeerListEntry, fail_count, 260);
LTF_OFFSET(TPeerListEntry, source, 264);
LTF_OFFSET(TPeerListEntry, flag_image, 268);
LTF_SIZE(TPeerListEntry, 272);
LTF_OFFSET(TFullPeerList, count, 2176000);
LTF_SIZE(TFullPeerList, 2176004);

LTF_OFFSET(TPiecesRec, colours, 0);
LTF_OFFSET(TPiecesRec, progress, 16384);
LTF_SIZE(TPiecesRec, 16388);

/* ------------------------------------------------------------------------------------
 * Functions. Results are 32-bit integers.
 * ---------------------------------------------------------------------------------- */

/* Progress callback of CreateNewTorrent, called on the creating thread. Piece callback:
 * a = current piece, b = number of pieces. File callback: a = current file number,
 * b = its size in KB. Storing a nonzero value through abort stops the creation. */
typedef void (*TCreateTorrentCallback)(int32_t a, int32_t b, int32_t *abort);

/* 1. Creates a session. Takes the two-letter client code (NUL-terminated) and the
 * program's four version numbers (the peer id's version digits; values above 35 are
 * clamped). The session starts with DHT, LSD, UPnP and NAT-PMP off and no listen socket.
 * Returns the session id; 0 when the session cannot be created. */
LTF_API int32_t CreateSession(const char *clientCode, int32_t major, int32_t minor, int32_t release,
                              int32_t build);
typedef int32_t (*PFN_CreateSession)(const char *, int32_t, int32_t, int32_t, int32_t);

/* 2. Applies the start parameters: listen ports and interface, rate limits, connection and
 * upload-slot limits, UPnP / NAT-PMP / LSD / DHT. With BRAMBLEWORTH_LOOPBACK_ONLY set (to
 * anything but 0) it listens on 127.0.0.1 only and keeps the four discovery services off.
 * Returns 1; 0 for an unknown session or a NULL record. */
LTF_API int32_t InitializeSession(int32_t session, const TSessionParamsRec *params);
typedef int32_t (*PFN_InitializeSession)(int32_t, const TSessionParamsRec *);

/* 3. Pauses every torrent of the session. Returns 1; 0 for an unknown session. */
LTF_API int32_t PauseSession(int32_t session);
typedef int32_t (*PFN_PauseSession)(int32_t);

/* 4. Resumes the session. Returns 1; 0 for an unknown session. */
LTF_API int32_t ResumeSession(int32_t session);
typedef int32_t (*PFN_ResumeSession)(int32_t);

/* 5. Asks every torrent whose state changed for its resume data and writes each
 * "<hash>.fastresume" as it arrives; returns once every answer is written (at most ten
 * seconds later; torrents that have not answered by then are still written when they
 * do). Returns 1; 0 for an unknown session. */
LTF_API int32_t SaveResumeData(int32_t session);
typedef int32_t (*PFN_SaveResumeData)(int32_t);

/* 6. Ends the session: waits for calls in flight, saves the resume data of every torrent
 * that changed (waiting at most timeoutSeconds), then closes the session; the trackers'
 * goodbye is bounded by the same time-out and skipped when abort is nonzero. Torrents are
 * asked in batches libtorrent's alert queue can hold; an answer lost all the same is asked
 * for again, and a refusal counts as an answer, so the wait ends as soon as every torrent
 * is accounted for. The id is invalid afterwards. It returns once the resume data is on
 * disk; the rest of the session's end (the goodbye included) goes on in the background, and
 * the next CreateSession and the library's unloading wait for it. Returns 1; 0 for an
 * unknown session. */
LTF_API int32_t DeleteSession(int32_t session, int32_t timeoutSeconds, int32_t abort);
typedef int32_t (*PFN_DeleteSession)(int32_t, int32_t, int32_t);

/* 7. Applies the tuning settings. Returns 1; 0 for an unknown session or a NULL record. */
LTF_API int32_t SetSessionSettings(int32_t session, const TSessionSettingsRec *settings);
typedef int32_t (*PFN_SetSessionSettings)(int32_t, const TSessionSettingsRec *);

/* 8. Applies the proxy settings. Returns 1; 0 for an unknown session, a NULL record or an
 * unknown proxy kind. */
LTF_API int32_t SetProxySettings(int32_t session, const TProxySettingsRec *settings);
typedef int32_t (*PFN_SetProxySettings)(int32_t, const TProxySettingsRec *);

/* 9. Applies the DHT settings. Returns 1; 0 for an unknown session or a NULL record. */
LTF_API int32_t SetDhtSettings(int32_t session, const TDhtSettingsRec *settings);
typedef int32_t (*PFN_SetDhtSettings)(int32_t, const TDhtSettingsRec *);

/* 10. Applies the protocol-encryption settings. Returns 1; 0 for an unknown session or a
 * NULL record. */
LTF_API int32_t SetPeSettings(int32_t session, const TPeSettingsRec *settings);
typedef int32_t (*PFN_SetPeSettings)(int32_t, const TPeSettingsRec *);

/* 11. Loads an eMule "ipfilter.dat" file (lines "first - last , level , description";
 * a level of 127 or below blocks the range) and applies it. Returns the number of rules
 * applied (0 or more); -1 for an unknown session or a file that cannot be read. */
LTF_API int32_t SetIpFilter(int32_t session, const char *path, int32_t pathLen);
typedef int32_t (*PFN_SetIpFilter)(int32_t, const char *, int32_t);

/* 12. Sets the queue's active limits; slow = 1 leaves slow torrents out of the counts.
 * Returns 1; 0 for an unknown session. */
LTF_API int32_t SetActiveLimits(int32_t session, int32_t downloads, int32_t seeds, int32_t limit,
                                int32_t slow);
typedef int32_t (*PFN_SetActiveLimits)(int32_t, int32_t, int32_t, int32_t, int32_t);

/* 13. Chooses the alert categories PopSessionAlerts hands out (0x1 error, 0x2 peer,
 * 0x4 port mapping, 0x8 storage, 0x10 tracker, 0x20 debug, 0x40 status, 0x80 progress,
 * 0x100 ip block, 0x200 performance). Returns 1; 0 for an unknown session. */
LTF_API int32_t SetAlertMaskCategory(int32_t session, int32_t mask);
typedef int32_t (*PFN_SetAlertMaskCategory)(int32_t, int32_t);

/* 14. Sets the session's download rate limit (bytes/s, -1 or 0 unlimited). Returns the
 * limit now in force (-1 unlimited); 0 for an unknown session. */
LTF_API int32_t SetDownloadRateLimit(int32_t session, int32_t rate);
typedef int32_t (*PFN_SetDownloadRateLimit)(int32_t, int32_t);

/* 15. Sets the session's upload rate limit, as SetDownloadRateLimit. */
LTF_API int32_t SetUploadRateLimit(int32_t session, int32_t rate);
typedef int32_t (*PFN_SetUploadRateLimit)(int32_t, int32_t);

/* 16. Writes the pending alerts of the chosen categories into buffer (capacity bytes at
 * most, then a NUL) as comma text: one item per alert, quoted when it holds a blank,
 * comma, quote or control character. The text is cut at whole items; the rest waits for
 * the next call. Returns the number of alerts written; 0 when none; -1 for an unknown
 * session or a NULL buffer. */
LTF_API int32_t PopSessionAlerts(int32_t session, char *buffer, int32_t capacity);
typedef int32_t (*PFN_PopSessionAlerts)(int32_t, char *, int32_t);

/* 17. Fills the session status record and two UTF-16 rate texts (download, then upload;
 * at most 63 units and a zero unit, never more than capacity + 1 bytes).
 * Returns 1; 0 for an unknown session or a NULL record. */
LTF_API int32_t GetSessionStatus(int32_t session, TSessionStatusRec *status, uint16_t *downloadText,
                                 int32_t downloadCapacity, uint16_t *uploadText, int32_t uploadCapacity);
typedef int32_t (*PFN_GetSessionStatus)(int32_t, TSessionStatusRec *, uint16_t *, int32_t, uint16_t *,
                                        int32_t);

/* 18. Adds a ".torrent" file. params gives the flags and limits; savePath the folder to
 * download into. When the torrents folder holds resume data for it, that data's save
 * path and flags win, so the torrent continues where it was. Damaged resume data falls
 * back to its previous copy, and failing that to the recorded save path, where the data
 * is checked again; the damaged copy is kept as "<hash>.fastresume.bad". The engine's
 * own "<hash>.torrent", when damaged, is made again from the metadata in its resume
 * data. Each repair leaves one log line. The ".torrent" is
 * copied to "<hash>.torrent". On success writes the 40-hex info-hash and a NUL into
 * hashOut (41 bytes) and returns 1; returns 0 for an unknown session, an unreadable,
 * oversized or malformed file, or a duplicate when params->duplicate_is_error is set. */
LTF_API int32_t AddTorrentFile(int32_t session, const TAddTorrentParamsRec *params, const char *savePath,
                               int32_t savePathLen, const char *fileName, int32_t fileNameLen, char *hashOut);
typedef int32_t (*PFN_AddTorrentFile)(int32_t, const TAddTorrentParamsRec *, const char *, int32_t,
                                      const char *, int32_t, char *);

/* Adds count ".torrent" files as AddTorrentFile does, in the order given (so the queue
 * keeps that order), without a round trip to the engine's network thread per file.
 * For file i, results[i] is 1 or 0 as AddTorrentFile would return, and the 41 bytes of
 * hashesOut from i * LTF_HASH_BUFFER_SIZE hold its info-hash and a NUL on success
 * (zeros otherwise). Returns the number of files added; -1 for an unknown session or
 * missing arguments. */
LTF_API int32_t AddTorrentFiles(int32_t session, const TAddTorrentParamsRec *params, const char *savePath,
                                int32_t savePathLen, const char *const *fileNames,
                                const int32_t *fileNameLens, int32_t count, char *hashesOut,
                                int32_t *results);
typedef int32_t (*PFN_AddTorrentFiles)(int32_t, const TAddTorrentParamsRec *, const char *, int32_t,
                                       const char *const *, const int32_t *, int32_t, char *, int32_t *);

/* 19. Adds a magnet link, as AddTorrentFile; its ".torrent" is written once the metadata
 * arrives. The scheme, the parameter names and the hash (hex or base32) may be in any
 * case. Returns 1 and the hash; 0 for an unknown session or a malformed link. */
LTF_API int32_t AddMagnetLink(int32_t session, const TAddTorrentParamsRec *params, const char *savePath,
                              int32_t savePathLen, const char *magnet, int32_t magnetLen, char *hashOut);
typedef int32_t (*PFN_AddMagnetLink)(int32_t, const TAddTorrentParamsRec *, const char *, int32_t,
                                     const char *, int32_t, char *);

/* 20. Removes a torrent; option 1 also deletes its downloaded files. The engine deletes
 * its "<hash>.torrent", "<hash>.fastresume" and the other files it kept for the torrent.
 * Returns 1; 0 for an unknown session or hash. */
LTF_API int32_t RemoveTorrent(int32_t session, const char *hash, int32_t option);
typedef int32_t (*PFN_RemoveTorrent)(int32_t, const char *, int32_t);

/* 21. Stops a torrent: clears its auto-management, so the queue does not restart it, and
 * pauses it. Returns 1; 0 for an unknown session or hash. */
LTF_API int32_t PauseTorrent(int32_t session, const char *hash);
typedef int32_t (*PFN_PauseTorrent)(int32_t, const char *);

/* 22. Resumes a torrent. After a storage error (a full disk, a refused write, a missing
 * file) it first clears the error, checks the data again when reading failed, and lets
 * the torrent write again. Returns 1; 0 for an unknown session or hash. */
LTF_API int32_t ResumeTorrent(int32_t session, const char *hash);
typedef int32_t (*PFN_ResumeTorrent)(int32_t, const char *);

/* 23. Checks a torrent's data again. Returns 1; 0 for an unknown session or hash. */
LTF_API int32_t RecheckTorrent(int32_t session, const char *hash);
typedef int32_t (*PFN_RecheckTorrent)(int32_t, const char *);

/* 24. Announces to the trackers now. Returns 1; 0 for an unknown session or hash. */
LTF_API int32_t ReannounceTorrent(int32_t session, const char *hash);
typedef int32_t (*PFN_ReannounceTorrent)(int32_t, const char *);

/* 25. Scrapes the tracker. Returns 1; 0 for an unknown session or hash. */
LTF_API int32_t ScrapeTracker(int32_t session, const char *hash);
typedef int32_t (*PFN_ScrapeTracker)(int32_t, const char *);

/* 26. Clears a torrent's error state, as ResumeTorrent does after a storage error, and
 * restarts a torrent that the error (not the user) stopped. Returns 1; 0 for an unknown
 * session or hash. */
LTF_API int32_t ClearError(int32_t session, const char *hash);
typedef int32_t (*PFN_ClearError)(int32_t, const char *);

/* 27. Moves a torrent's data to another folder (asynchronous). Returns 1 when the move
 * was started; 0 for an unknown session or hash or an empty path. */
LTF_API int32_t MoveTorrentStorage(int32_t session, const char *hash, const char *path, int32_t pathLen);
typedef int32_t (*PFN_MoveTorrentStorage)(int32_t, const char *, const char *, int32_t);

/* 28-31. Move a torrent one place up / down, or to the top / bottom of the queue.
 * Return 1; 0 for an unknown session or hash. */
LTF_API int32_t QueueUp(int32_t session, const char *hash);
typedef int32_t (*PFN_QueueUp)(int32_t, const char *);
LTF_API int32_t QueueDown(int32_t session, const char *hash);
typedef int32_t (*PFN_QueueDown)(int32_t, const char *);
LTF_API int32_t QueueTop(int32_t session, const char *hash);
typedef int32_t (*PFN_QueueTop)(int32_t, const char *);
LTF_API int32_t QueueBottom(int32_t session, const char *hash);
typedef int32_t (*PFN_QueueBottom)(int32_t, const char *);

/* 32. Sets a torrent's download limit (bytes/s, -1 or 0 unlimited). Returns the limit now
 * in force (-1 unlimited); 0 for an unknown session or hash. */
LTF_API int32_t SetDownloadLimit(int32_t session, const char *hash, int32_t limit);
typedef int32_t (*PFN_SetDownloadLimit)(int32_t, const char *, int32_t);

/* 33. Sets a torrent's upload limit, as SetDownloadLimit. */
LTF_API int32_t SetUploadLimit(int32_t session, const char *hash, int32_t limit);
typedef int32_t (*PFN_SetUploadLimit)(int32_t, const char *, int32_t);

/* 34. Sets (1) or clears (0) a torrent's auto-management. Returns 1; 0 for an unknown
 * session or hash. */
LTF_API int32_t AutoManagedTorrent(int32_t session, const char *hash, int32_t flag);
typedef int32_t (*PFN_AutoManagedTorrent)(int32_t, const char *, int32_t);

/* 35. Sets (1) or clears (0) sequential download. Returns 1; 0 for an unknown session or
 * hash. */
LTF_API int32_t SetSequential(int32_t session, const char *hash, int32_t flag);
typedef int32_t (*PFN_SetSequential)(int32_t, const char *, int32_t);

/* 36. Sets one file's priority (0 skip .. 7 top). Returns 1; 0 for an unknown session or
 * hash, a torrent without metadata, or an index or priority out of range. */
LTF_API int32_t SetFilePriority(int32_t session, const char *hash, int32_t index, int32_t priority);
typedef int32_t (*PFN_SetFilePriority)(int32_t, const char *, int32_t, int32_t);

/* 37. Renames one file of a torrent (asynchronous). Returns 1 when started; 0 for an
 * unknown session or hash, a torrent without metadata, a bad index or an empty name. */
LTF_API int32_t RenameTorrentFile(int32_t session, const char *hash, int32_t index, const char *name,
                                  int32_t nameLen);
typedef int32_t (*PFN_RenameTorrentFile)(int32_t, const char *, int32_t, const char *, int32_t);

/* 38. Fills a torrent's status record (all 1008 bytes; the record is cleared first).
 * The status comes from the engine's table, refreshed twice a second for the torrents
 * that changed, so a call costs no round trip to libtorrent. error holds the reason
 * while a storage error stops the torrent or its writes, e.g. "No space left on device
 * (file_write: <path>)". Returns 1; 0 for an unknown session or hash or a NULL record. */
LTF_API int32_t GetTorrentStatus(int32_t session, const char *hash, TTorrentStatusRec *status);
typedef int32_t (*PFN_GetTorrentStatus)(int32_t, const char *, TTorrentStatusRec *);

/* 39. Writes a torrent's description (name, comment, creator, date, pieces, size,
 * trackers; one "caption: value" per line) into buffer, at most capacity bytes and a NUL,
 * cut at whole lines. Returns the number of bytes written; 0 for an unknown session or
 * hash or a torrent without metadata. */
LTF_API int32_t GetTorrentInfo(int32_t session, const char *hash, char *buffer, int32_t capacity);
typedef int32_t (*PFN_GetTorrentInfo)(int32_t, const char *, char *, int32_t);

/* 40. Writes a torrent's file list, one CR LF line per file in index order, each the comma
 * text of name, priority, size, progress (bytes done), first piece, last piece. Control
 * characters in names are replaced by '_'; the text is cut at whole lines. Returns the
 * number of lines written; 0 for an unknown session or hash or a torrent without
 * metadata. */
LTF_API int32_t GetTorrentFiles(int32_t session, const char *hash, char *buffer, int32_t capacity);
typedef int32_t (*PFN_GetTorrentFiles)(int32_t, const char *, char *, int32_t);

/* 41. Fills the pieces map for a bar of width pixels (clamped to 1..4096); each column
 * gets the colour of the pieces it covers (have, partial, missing = white) and progress
 * the fraction done. Returns the width used; 0 for an unknown session or hash, a NULL
 * record or a width below 1. */
LTF_API int32_t GetTorrentPieces(int32_t session, const char *hash, TPiecesRec *pieces, int32_t width);
typedef int32_t (*PFN_GetTorrentPieces)(int32_t, const char *, TPiecesRec *, int32_t);

/* 42. Fills the connected-peer list (at most 200 peers, count at offset 172600).
 * Returns 1; 0 for an unknown session or hash or a NULL buffer. */
LTF_API int32_t GetPeerInfoData(int32_t session, const char *hash, TPeerInfoList *peers);
typedef int32_t (*PFN_GetPeerInfoData)(int32_t, const char *, TPeerInfoList *);

/* 43. Fills the list of every peer the torrent knows (at most 8000, count at offset
 * 2176000). Returns 1; 0 for an unknown session or hash or a NULL buffer. */
LTF_API int32_t GetFullPeerList(int32_t session, const char *hash, TFullPeerList *peers);
typedef int32_t (*PFN_GetFullPeerList)(int32_t, const char *, TFullPeerList *);

/* 44. Creates a v1 ".torrent" file at torrentPath from the sources (LF-separated paths of
 * files or folders lying in one parent folder; several sources become one torrent named
 * name, or after the parent folder when name is empty). trackers, urlSeeds, dhtNodes
 * ("host:port") and comments are LF-separated; pieceKB 0 lets the engine choose; private
 * is 0 or 1; creator is a NUL-terminated text. Files are taken in a stable sorted order.
 * Hashing calls pieceCallback per piece and fileCallback per file; a callback that sets
 * its abort flag stops the creation. Returns 1 when the file was written; 0 on any
 * failure or abort (the target file is then left untouched). */
LTF_API int32_t CreateNewTorrent(TCreateTorrentCallback pieceCallback, TCreateTorrentCallback fileCallback,
                                 const char *sources, int32_t sourcesLen, const char *trackers,
                                 int32_t trackersLen, const char *urlSeeds, int32_t urlSeedsLen,
                                 const char *dhtNodes, int32_t dhtNodesLen, const char *comments,
                                 int32_t commentsLen, const char *torrentPath, int32_t torrentPathLen,
                                 const char *name, int32_t nameLen, int32_t pieceKB, int32_t isPrivate,
                                 const char *creator);
typedef int32_t (*PFN_CreateNewTorrent)(TCreateTorrentCallback, TCreateTorrentCallback, const char *, int32_t,
                                        const char *, int32_t, const char *, int32_t, const char *, int32_t,
                                        const char *, int32_t, const char *, int32_t, const char *, int32_t,
                                        int32_t, int32_t, const char *);

/* 45. Writes the magnet link of a ".torrent" file into buffer (at most capacity bytes and
 * a NUL). Whole "tr" parameters are dropped from the end until the link fits; a link is
 * never cut. Returns the link's length; -1 for an unreadable or malformed file or when
 * even the bare link does not fit. Use a buffer of LTF_MAGNET_BUFFER_SIZE bytes. */
LTF_API int32_t MakeMagnetLink(const char *torrentPath, int32_t torrentPathLen, char *buffer,
                               int32_t capacity);
typedef int32_t (*PFN_MakeMagnetLink)(const char *, int32_t, char *, int32_t);

/* 46. Writes the folder a torrent's data lies in (its save path, UTF-8) into buffer, at
 * most capacity bytes and a NUL. A move of its storage counts once it has finished; until
 * then the folder it is moving from is reported. A path that does not fit is not cut.
 * Returns the path's length; 0 for an unknown session or hash, a NULL buffer or a path
 * longer than capacity. Use a buffer of LTF_SAVE_PATH_BUFFER_SIZE bytes. */
LTF_API int32_t GetTorrentSavePath(int32_t session, const char *hash, char *buffer, int32_t capacity);
typedef int32_t (*PFN_GetTorrentSavePath)(int32_t, const char *, char *, int32_t);

/* 47. Writes the info-hashes of the torrents whose status changed since they were last
 * reported here (added, a transfer moving, a state, limit or error changed) into buffer:
 * 40 hexadecimal characters each, one after the other, as many whole hashes as capacity
 * bytes hold, then a NUL. The engine learns of changes from libtorrent about twice a
 * second, so a caller that asks for these and for the torrents it shows need not ask for
 * every torrent. Hashes that did not fit are kept for the next call. Returns the number
 * written; -1 for an unknown session or a NULL buffer. Use a buffer of
 * LTF_CHANGED_BUFFER_SIZE bytes. */
#define LTF_CHANGED_BUFFER_SIZE (40 * 4096 + 1)
LTF_API int32_t GetChangedTorrents(int32_t session, char *buffer, int32_t capacity);
typedef int32_t (*PFN_GetChangedTorrents)(int32_t, char *, int32_t);

/* The whole interface as a table, so callers can put a fake engine in its place. */
typedef struct TLibTorrentFlatApi
{
    PFN_CreateSession CreateSession;
    PFN_InitializeSession InitializeSession;
    PFN_PauseSession PauseSession;
    PFN_ResumeSession ResumeSession;
    PFN_SaveResumeData SaveResumeData;
    PFN_DeleteSession DeleteSession;
    PFN_SetSessionSettings SetSessionSettings;
    PFN_SetProxySettings SetProxySettings;
    PFN_SetDhtSettings SetDhtSettings;
    PFN_SetPeSettings SetPeSettings;
    PFN_SetIpFilter SetIpFilter;
    PFN_SetActiveLimits SetActiveLimits;
    PFN_SetAlertMaskCategory SetAlertMaskCategory;
    PFN_SetDownloadRateLimit SetDownloadRateLimit;
    PFN_SetUploadRateLimit SetUploadRateLimit;
    PFN_PopSessionAlerts PopSessionAlerts;
    PFN_GetSessionStatus GetSessionStatus;
    PFN_AddTorrentFile AddTorrentFile;
    PFN_AddMagnetLink AddMagnetLink;
    PFN_RemoveTorrent RemoveTorrent;
    PFN_PauseTorrent PauseTorrent;
    PFN_ResumeTorrent ResumeTorrent;
    PFN_RecheckTorrent RecheckTorrent;
    PFN_ReannounceTorrent ReannounceTorrent;
    PFN_ScrapeTracker ScrapeTracker;
    PFN_ClearError ClearError;
    PFN_MoveTorrentStorage MoveTorrentStorage;
    PFN_QueueUp QueueUp;
    PFN_QueueDown QueueDown;
    PFN_QueueTop QueueTop;
    PFN_QueueBottom QueueBottom;
    PFN_SetDownloadLimit SetDownloadLimit;
    PFN_SetUploadLimit SetUploadLimit;
    PFN_AutoManagedTorrent AutoManagedTorrent;
    PFN_SetSequential SetSequential;
    PFN_SetFilePriority SetFilePriority;
    PFN_RenameTorrentFile RenameTorrentFile;
    PFN_GetTorrentStatus GetTorrentStatus;
    PFN_GetTorrentInfo GetTorrentInfo;
    PFN_GetTorrentFiles GetTorrentFiles;
    PFN_GetTorrentPieces GetTorrentPieces;
    PFN_GetPeerInfoData GetPeerInfoData;
    PFN_GetFullPeerList GetFullPeerList;
    PFN_CreateNewTorrent CreateNewTorrent;
    PFN_MakeMagnetLink MakeMagnetLink;
    PFN_GetTorrentSavePath GetTorrentSavePath;
    PFN_GetChangedTorrents GetChangedTorrents;
    PFN_AddTorrentFiles AddTorrentFiles; /* may be NULL: callers add one file at a time */
} TLibTorrentFlatApi;

#ifdef __cplusplus
} /* extern "C" */

/* The real engine's table (C++ callers). */
#define LTF_REAL_API_TABLE                                                                                   \
    TLibTorrentFlatApi                                                                                       \
    {                                                                                                        \
        &::CreateSession, &::InitializeSession, &::PauseSession, &::ResumeSession, &::SaveResumeData,        \
            &::DeleteSession, &::SetSessionSettings, &::SetProxySettings, &::SetDhtSettings,                 \
            &::SetPeSettings, &::SetIpFilter, &::SetActiveLimits, &::SetAlertMaskCategory,                   \
            &::SetDownloadRateLimit, &::SetUploadRateLimit, &::PopSessionAlerts, &::GetSessionStatus,        \
            &::AddTorrentFile, &::AddMagnetLink, &::RemoveTorrent, &::PauseTorrent, &::ResumeTorrent,        \
            &::RecheckTorrent, &::ReannounceTorrent, &::ScrapeTracker, &::ClearError, &::MoveTorrentStorage, \
            &::QueueUp, &::QueueDown, &::QueueTop, &::QueueBottom, &::SetDownloadLimit, &::SetUploadLimit,   \
            &::AutoManagedTorrent, &::SetSequential, &::SetFilePriority, &::RenameTorrentFile,               \
            &::GetTorrentStatus, &::GetTorrentInfo, &::GetTorrentFiles, &::GetTorrentPieces,                 \
            &::GetPeerInfoData, &::GetFullPeerList, &::CreateNewTorrent, &::MakeMagnetLink,                  \
            &::GetTorrentSavePath, &::GetChangedTorrents, &::AddTorrentFiles                                 \
    }
#endif

#endif /* LIBTORRENTFLAT_H */
