<?php
// Prepares and reads the loopback WordPress of wordpress_site.py with WordPress's own functions.
//   php wordpress_setup.php <site folder> install   installs the site, makes its users with
//                                                   application passwords, a few tags and one
//                                                   image; prints {users: {role: {username,
//                                                   password, name}}, media: {id, url}}
//   php wordpress_setup.php <site folder> post <id> prints the post as WordPress keeps it
//   php wordpress_setup.php <site folder> tags      prints every tag: [{id, name}]

if ($argc < 3) {
    fwrite(STDERR, "usage: wordpress_setup.php <site folder> install|post <id>|tags\n");
    exit(2);
}
[$self, $site, $command] = $argv;
if ($command === 'install') {
    define('WP_INSTALLING', true);
}
$_SERVER['HTTP_HOST'] = '127.0.0.1';
require $site . '/wp-load.php';

function fail_with($what, $error) {
    fwrite(STDERR, $what . ': ' . (is_wp_error($error) ? $error->get_error_message() : print_r($error, true)) . "\n");
    exit(1);
}

// A user of `role` with an application password, as a writer would make one in their profile.
function user_with_application_password($login, $role, $display_name) {
    $id = wp_insert_user([
        'user_login' => $login,
        'user_pass' => wp_generate_password(24, true, true),
        'user_email' => $login . '@example.invalid',
        'role' => $role,
        'display_name' => $display_name,
    ]);
    if (is_wp_error($id)) fail_with("create user $login", $id);
    $made = WP_Application_Passwords::create_new_application_password($id, ['name' => 'Sorvane tests']);
    if (is_wp_error($made)) fail_with("application password of $login", $made);
    // WordPress shows the password in groups of four; that is how a writer pastes it.
    return [
        'username' => $login,
        'password' => WP_Application_Passwords::chunk_password($made[0]),
        'name' => get_userdata($id)->display_name,
    ];
}

// One image in the media library, as an upload would leave it: {id, url}.
function image_in_media_library() {
    require_once ABSPATH . 'wp-admin/includes/image.php';
    $uploads = wp_upload_dir();
    if (!empty($uploads['error'])) fail_with('uploads folder', $uploads['error']);
    $file = $uploads['path'] . '/cover.png';
    // A 1x1 transparent PNG.
    file_put_contents($file, base64_decode(
        'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=='));
    $id = wp_insert_attachment([
        'post_mime_type' => 'image/png',
        'post_title' => 'cover',
        'post_status' => 'inherit',
        'guid' => $uploads['url'] . '/cover.png',
    ], $file);
    if (is_wp_error($id) || !$id) fail_with('attachment', $id);
    wp_update_attachment_metadata($id, wp_generate_attachment_metadata($id, $file));
    return ['id' => $id, 'url' => wp_get_attachment_url($id)];
}

switch ($command) {
    case 'install':
        require_once ABSPATH . 'wp-admin/includes/upgrade.php';
        $installed = wp_install('Sorvane Loopback', 'siteadmin', 'siteadmin@example.invalid', false, '',
                                wp_generate_password(24, true, true));
        if (is_wp_error($installed)) fail_with('install', $installed);
        foreach (['Big Data', 'Data & AI'] as $tag) {
            $term = wp_insert_term($tag, 'post_tag');
            if (is_wp_error($term)) fail_with("tag $tag", $term);
        }
        echo json_encode([
            'users' => [
                'author' => user_with_application_password('ada', 'author', 'Ada & Co'),
                'subscriber' => user_with_application_password('sam', 'subscriber', 'Sam Reader'),
            ],
            'media' => image_in_media_library(),
        ]);
        break;
    case 'post':
        $id = (int) ($argv[3] ?? 0);
        $post = get_post($id);
        if (!$post) fail_with('post', "no post $id");
        echo json_encode([
            'status' => $post->post_status,
            'title' => $post->post_title,
            'content' => $post->post_content,
            'tags' => wp_get_post_tags($id, ['fields' => 'names']),
            'featured_media' => (int) get_post_thumbnail_id($id),
        ]);
        break;
    case 'tags':
        $terms = get_terms(['taxonomy' => 'post_tag', 'hide_empty' => false]);
        if (is_wp_error($terms)) fail_with('tags', $terms);
        echo json_encode(array_map(fn($t) => ['id' => $t->term_id, 'name' => $t->name], array_values($terms)));
        break;
    default:
        fail_with('command', $command);
}
