/*
 * Builds the menu over the board: three list panels (shop, orders, friends), their dialogs, the
 * quit dialog and the row of buttons that opens the lists. buildShopPanels is the way in: it
 * creates an InventoryName, finds or builds the list panels and gives it their handles. A list's
 * component sits on the object that holds the entries and keeps the recipe they are made from.
 * Buttons name a component type and an operation through controlFound, so a panel kept from an
 * earlier scene still reaches the present InventoryName. The shop must exist before the menu is
 * filled, because the menu copies dialog handles from it.
 */
#include "game/scenes/shop_panels.h"

#include "engine/core/control.h"
#include "engine/ui/presentation.h"
#include "game/account/log_out.h"
#include "game/presentation/asset_ids.h"
#include "game/presentation/state_sign.h"
#include "game/scenes/ui_parts.h"
#include "game/service/remote_links.h"
#include "game/shop/achievement.h"
#include "game/shop/friends_list.h"
#include "game/shop/inventory_data.h"
#include "game/shop/inventory_name.h"

#include <array>
#include <functional>
#include <string>

namespace game {
namespace {

// The list panels share one order, and the quit dialog's higher one puts it over whichever of them
// is open.
constexpr int panelOrder = 20;
constexpr int quitOrder = 40;
// The panels leave the top bar (coins, account, level) in sight above them.
constexpr engine::Vec2 frameSize{510, 830};
// Fits inside frameSize with 20 units free at either side. Centred 10 below the frame's middle,
// the list leaves 125 units above it for the title and tabs and 105 below it for the close button,
// whose top edge is 88 above the frame's bottom.
constexpr engine::Vec2 listSize{470, 600};
constexpr float entryWidth = 460;
constexpr engine::Color entryTint{1.0f, 0.98f, 0.93f, 1};
constexpr engine::Color warningInk{0.7f, 0.12f, 0.08f, 1};

// Makes a click handler that hides the panel. It captures a handle instead of the reference, so a
// click after the panel is gone finds null and does nothing.
std::function<void()> deactivating(engine::GameObject& panel) {
    return [handle = panel.handle()] {
        if (engine::GameObject* p = handle.get()) {
            p->setActive(false);
        }
    };
}

// A full-screen panel with its own canvas, hidden until opened; its first child carries the animator.
engine::GameObject& bigPanel(engine::World& world, const char* name, const char* title) {
    // The canvas, title and frame come from here; the callers add the list, the tabs and the
    // dialogs. The child name "Frame" is relied on by scrolledList, closeButton and the tab
    // helpers, which look it up without testing for null.
    engine::GameObject& root = ui::canvasRoot(world, name, panelOrder);
    engine::GameObject& frame = ui::woodPanel(world, "Frame", root, {0.5f, 0.5f}, frameSize);
    // The frame is centred on the canvas and then lowered, so its top edge lies 365 units above
    // the middle instead of 415.
    frame.getComponent<engine::RectTransform>()->offset = {0, -50};
    ui::text(ui::element(world, "Title", frame, {0.5f, 1}, {0, -50}, {400, 60}), title, 38, ui::ink, true);
    // Hidden by switching off the canvas component while the root object itself stays active,
    // unlike the dialogs, which are hidden with setActive.
    root.getComponent<engine::Canvas>()->setEnabled(false);
    return root;
}

// A scrolled list in the panel's frame; returns the object that holds the entries.
engine::GameObject& scrolledList(engine::World& world, engine::GameObject& root) {
    // The root must come from bigPanel, since the result of findChild is dereferenced at once. The
    // objects nest as root, Frame, ListView, Entries; emptyListNote and rootOf climb that same
    // chain, so another level in between would change what emptyListNote finds.
    engine::GameObject& frame = *root.findChild("Frame");
    engine::GameObject& view = ui::element(world, "ListView", frame, {0.5f, 0.5f}, {0, -10}, listSize);
    view.addComponent<engine::ScrollView>();
    engine::GameObject& entries = ui::filling(world, "Entries", view);
    auto& stack = entries.addComponent<engine::VerticalLayout>();
    stack.spacing = 10;
    stack.padding = 6;
    return entries;
}

// Gives a bare entry object its size and wooden background. It adds the RectTransform itself,
// because the entry comes straight from the template and not from ui::element. The height of 120
// is a default that friendEntry replaces.
engine::GameObject& entryBox(engine::GameObject& entry) {
    entry.addComponent<engine::RectTransform>().size = {entryWidth, 120};
    ui::image(entry, asset::woodPanelSprite, false).color = entryTint;
    return entry;
}

// Adds an empty text anchored at the middle of the parent's left edge, with the offset counted
// from that edge to the text's centre. The text is returned so that a caller can set a caption, a
// colour or another alignment; the number fields turn it to the right.
engine::Text& leftText(engine::World& world, engine::GameObject& parent, const char* name,
                       engine::Vec2 offset, engine::Vec2 size, float fontSize, bool bold = false) {
    engine::Text& t =
        ui::text(ui::element(world, name, parent, {0, 0.5f}, offset, size), "", fontSize, ui::ink, bold);
    t.align = engine::Text::Align::Left;
    return t;
}

// A wooden button anchored at the middle of the parent's right edge, so a negative x moves it
// inwards. It gets a Button component without a listener. The label is smaller than the button by
// 16 by 12 units: a 116 by 60 button has a 100 by 48 label.
engine::GameObject& plainButton(engine::World& world, const char* name, engine::GameObject& parent,
                                engine::Vec2 offset, engine::Vec2 size, const char* label) {
    engine::GameObject& button = ui::element(world, name, parent, {1, 0.5f}, offset, size);
    ui::image(button, asset::woodButtonSprite).color = ui::buttonWood;
    button.addComponent<engine::Button>();
    ui::text(ui::element(world, "Label", button, {0.5f, 0.54f}, {0, 0}, {size.x - 16, size.y - 12}), label,
             24, ui::cream, true);
    return button;
}

// The recipe for one line of the shop. The lambda keeps a reference to the world, so the template
// must not outlive it. Picture, title, coins and price are left empty here; the "Buy" label and
// the "coins" caption are fixed. The cost field is centred at 155 and 50 wide, so it ends at 180,
// and the caption begins at 186.
engine::Template shopEntry(engine::World& world) {
    return engine::Template("shop entry", [&world](engine::GameObject& entry) {
        entryBox(entry);
        ui::image(ui::element(world, "Picture", entry, {0, 0.5f}, {65, 0}, {96, 96}), "");
        leftText(world, entry, "Title", {228, 22}, {196, 40}, 26, true);
        // The cost ends where its caption starts, so "10 coins" reads as one phrase at any width.
        leftText(world, entry, "Coins", {155, -24}, {50, 34}, 26, true).align = engine::Text::Align::Right;
        leftText(world, entry, "Price", {300, -24}, {100, 34}, 22).color = {0.45f, 0.3f, 0.15f, 1};
        plainButton(world, "BuyButton", entry, {-68, 0}, {116, 60}, "Buy");
        leftText(world, entry, "CoinsCaption", {211, -25}, {50, 30}, 18).text = "coins";
    });
}

// An order's state as a flat coloured tag rather than a wooden button: it reports, it is not a control.
engine::GameObject& stateTag(engine::World& world, const char* name, engine::GameObject& entry,
                             const char* label, engine::Color colour) {
    // The size and place are the same for every tag, so two tags on one entry cover each other and
    // a single one should be active at a time.
    engine::GameObject& tag = ui::element(world, name, entry, {1, 0.5f}, {-78, 0}, {112, 44});
    ui::image(tag, "").color = colour;
    ui::text(ui::filling(world, "Label", tag), label, 22, ui::cream, true);
    return tag;
}

// The recipe for one order. It creates both state tags on the same spot, "Received" and "Waiting",
// and leaves both active; which one shows is not decided here.
engine::Template orderEntry(engine::World& world) {
    return engine::Template("order entry", [&world](engine::GameObject& entry) {
        entryBox(entry);
        ui::image(ui::element(world, "Picture", entry, {0, 0.5f}, {65, 0}, {96, 96}), "");
        leftText(world, entry, "Title", {225, 20}, {190, 40}, 26, true);
        leftText(world, entry, "State", {225, -22}, {190, 34}, 22);
        // A delivered order's tag still answers a tap with the arrival's congratulation.
        stateTag(world, "CompleteButton", entry, "Received", {0.33f, 0.55f, 0.25f, 1})
            .addComponent<engine::Button>()
            .addListener(engine::controlFound<Achievement>(world, "CongratesClick"));
        // Carries no Button component, so a waiting order's tag has no click handler.
        stateTag(world, "PendingButton", entry, "Waiting", {0.78f, 0.55f, 0.2f, 1});
    });
}

// The recipe for one friend. The 72 unit picture sits centred in an 84 unit wooden frame, which
// leaves a border of 6 units around it.
engine::Template friendEntry(engine::World& world) {
    return engine::Template("friend entry", [&world](engine::GameObject& entry) {
        // Lowers the box from entryBox's 120 to 100 units, since this entry has one row of text
        // where the others have two.
        entryBox(entry).getComponent<engine::RectTransform>()->size = {entryWidth, 100};
        engine::GameObject& frame = ui::element(world, "PictureFrame", entry, {0, 0.5f}, {60, 0}, {84, 84});
        ui::image(frame, asset::woodButtonSprite, false);
        ui::image(
            ui::filling(world, "Picture", ui::element(world, "Mask", frame, {0.5f, 0.5f}, {0, 0}, {72, 72})),
            "");
        // Kept to one line because the entry has no second row to wrap into. The name runs from
        // 145 to 375 units, and the coins field starts at 320, so a long name can reach under the
        // number.
        leftText(world, entry, "Name", {260, 0}, {230, 44}, 28, true).oneLine = true;
        leftText(world, entry, "Coins", {355, 0}, {70, 40}, 26, true).align = engine::Text::Align::Right;
        leftText(world, entry, "CoinsCaption", {421, -2}, {50, 30}, 18).text = "coins";
    });
}

// A line in the middle of a list's view while the list is empty.
void emptyListNote(engine::World& world, engine::GameObject& entries, const char* message) {
    // Two parents up from Entries is the panel's frame, so the note is a sibling of the list view
    // and does not scroll or take a place in the vertical layout. It must be given the object
    // returned by scrolledList.
    engine::GameObject& note =
        ui::element(world, "EmptyNote", *entries.parent()->parent(), {0.5f, 0.5f}, {0, 60}, {420, 90});
    ui::text(ui::filling(world, "Text", note), message, 28).color = {0.45f, 0.3f, 0.15f, 1};
    // Switches off the child that holds the text, not the note itself, so the object carrying
    // EmptyListNote stays active. The text has to remain the first child for this to hit the right
    // object.
    note.children().front().get()->setActive(false);
    note.addComponent<EmptyListNote>().entries = entries.handle();
}

// The template entry at child 0 of a list: made from the recipe, hidden until the list is drawn.
void addTemplateEntry(engine::World& world, engine::GameObject& entries, const engine::Template& recipe) {
    // Must run while the list has no children yet, or the entry would not land at child 0. The
    // recipe is passed in from the list component, so entryTemplate has to be assigned before this
    // call.
    world.instantiate(recipe, entries.position(), &entries).setActive(false);
}

// A small dialog inside a panel's root, hidden until opened.
engine::GameObject& dialog(engine::World& world, engine::GameObject& root, const char* name,
                           const char* message, float height = 300) {
    // Parented to the panel's root and not to its frame, so the dialog is centred on the canvas
    // and does not share the frame's shift of 50 units. The default height suits a message and one
    // row of buttons; the two larger order dialogs pass their own.
    engine::GameObject& panel = ui::woodPanel(world, name, root, {0.5f, 0.5f}, {460, height});
    ui::text(ui::element(world, "Message", panel, {0.5f, 1}, {0, -80}, {400, 110}), message, 28);
    panel.setActive(false);
    return panel;
}

// Plain pointers to three of the dialogs, for use while building. Lasting access goes through the
// handles stored in InventoryData.
struct ShopDialogs {
    engine::GameObject* buy;
    engine::GameObject* delivery;
    engine::GameObject* contact;
};

// Builds the five dialogs of an order and records them in the shop component. "Order" and "Send"
// call InventoryData, which holds the list, while opening and cancelling the delivery form go to
// InventoryName. These two components therefore need handles to the same dialogs, which
// buildShopPanels arranges by copying them.
ShopDialogs buildShopDialogs(engine::World& world, engine::GameObject& root, InventoryData& shop) {
    engine::GameObject& buy = dialog(world, root, "BuyPanel", "Order this item with your coins?", 360);
    ui::woodButton(world, "OrderButton", buy, {0.5f, 0}, {-105, 150}, {190, 66}, "Order",
                   engine::controlFound<InventoryData>(world, "BuyConfirmYes"), 26);
    ui::woodButton(world, "DeliveryButton", buy, {0.5f, 0}, {105, 150}, {190, 66}, "Deliver it",
                   engine::controlFound<InventoryName>(world, "OnlineOrderFormActive"), 26);
    ui::wayOut(ui::woodButton(world, "CancelButton", buy, {0.5f, 0}, {0, 60}, {190, 62}, "Cancel",
                              engine::controlFound<InventoryData>(world, "BuyConfirmCancel"), 26));

    // Tall enough for the message, four input rows, the note and the buttons. The fields end 180
    // units above the bottom edge, the note covers 120 to 160 and the buttons end at 93.
    engine::GameObject& delivery = dialog(world, root, "OnlineOrderForm", "Where shall we send it?", 620);
    engine::GameObject& fields = ui::element(world, "Fields", delivery, {0.5f, 0.5f}, {0, 20}, {400, 300});
    const std::array<const char*, 4> hints{"Name", "City", "Phone number", "Address"};
    // Rows are 75 units apart and 60 high, which leaves gaps of 15. Their centres lie at -35,
    // -110, -185 and -260, so the last one ends at -290, inside the 300 units of the fields
    // object. The order of the hints is also the order of the children.
    for (std::size_t i = 0; i < hints.size(); ++i) {
        engine::GameObject& row =
            ui::element(world, hints[i], fields, {0.5f, 1}, {0, -35 - 75 * static_cast<float>(i)}, {400, 60});
        auto& input = row.addComponent<engine::TextInput>();
        input.placeholder = hints[i];
        input.characterLimit = 120;
    }
    // Starts with an empty text, and its handle goes to deliveryFormNote so that the shop
    // component can reach it.
    engine::GameObject& note = ui::element(world, "MissingNote", delivery, {0.5f, 0}, {0, 140}, {420, 40});
    ui::text(note, "", 22, warningInk, true);
    ui::woodButton(world, "SendButton", delivery, {0.5f, 0}, {-105, 60}, {190, 66}, "Send",
                   engine::controlFound<InventoryData>(world, "BuyConfirmOnlineYes"), 26);
    ui::wayOut(ui::woodButton(world, "CancelButton", delivery, {0.5f, 0}, {105, 60}, {190, 66}, "Cancel",
                              engine::controlFound<InventoryName>(world, "CancelOnlinePanel"), 26));

    engine::GameObject& contact = dialog(world, root, "ContactPanel", "Thank you! Your order is placed.");
    ui::wayOut(ui::woodButton(world, "CloseButton", contact, {0.5f, 0}, {0, 55}, {160, 60}, "OK",
                              engine::controlFound<InventoryName>(world, "CancelContactPanel")));
    engine::GameObject& network =
        dialog(world, root, "NetworkError", "The order did not go through. Try again later.");
    // Closes through its own handle, with no component involved, whereas the login request is
    // closed by an operation of InventoryData.
    ui::wayOut(ui::woodButton(world, "CloseButton", network, {0.5f, 0}, {0, 55}, {160, 60}, "OK",
                              deactivating(network)));
    engine::GameObject& login = dialog(world, root, "LoginRequestPanel", "Log in with Facebook to order.");
    ui::wayOut(ui::woodButton(world, "CloseButton", login, {0.5f, 0}, {0, 55}, {160, 60}, "OK",
                              engine::controlFound<InventoryData>(world, "DiableLoginRequestPanel")));

    shop.ConfirmPanel = buy.handle();
    // Two handles into one form: this one is the inner object with the four input rows, the next
    // one is the whole dialog. Swapping them would make the menu open or close the rows without
    // the panel around them.
    shop.OnlineOrederFOrm = fields.handle();
    shop.OnlineOrederFOrmComplete = delivery.handle();
    shop.deliveryFormNote = note.handle();
    shop.ContactMethodCongrates = contact.handle();
    shop.NetworkError = network.handle();
    shop.LoginRequestPanel = login.handle();
    return {&buy, &delivery, &contact};
}

// Placed in the frame's bottom margin, below the list. The root must have the "Frame" child that
// bigPanel makes.
void closeButton(engine::World& world, engine::GameObject& root, std::function<void()> onClick) {
    ui::wayOut(ui::woodButton(world, "CloseButton", *root.findChild("Frame"), {0.5f, 0}, {0, 55}, {200, 66},
                              "Close", std::move(onClick)));
}

// The button at the frame's top right corner. Its centre is 75 units in and its width 110, so 20
// units stay free at the edge, the same margin as the list has.
void tabButton(engine::World& world, engine::GameObject& root, const char* label,
               std::function<void()> onClick) {
    ui::woodButton(world, "TabButton", *root.findChild("Frame"), {1, 1}, {-75, -50}, {110, 50}, label,
                   std::move(onClick), 22);
}

// The second tab, at the frame's other top corner.
void leftTabButton(engine::World& world, engine::GameObject& root, const char* label,
                   std::function<void()> onClick) {
    ui::woodButton(world, "LeftTabButton", *root.findChild("Frame"), {0, 1}, {75, -50}, {110, 50}, label,
                   std::move(onClick), 22);
}

// From the friends list to the game scene's referral panel (the player's own code to share and a
// friend's to bind): the list closes first, as its own close control does.
std::function<void()> invitingFriends(engine::World& world) {
    return [closeList = engine::controlFound<InventoryName>(world, "CancelMLM"),
            showReferral = engine::controlFound<LogOut>(world, "ShowReferralPanel")] {
        closeList();
        showReferral();
    };
}

// Assembles the shop panel. InventoryData is added to the Entries object, not to the root, which
// is why buildShopPanels climbs back up with rootOf when it finds a kept one.
engine::GameObject& buildShop(engine::World& world) {
    engine::GameObject& root = bigPanel(world, "Shop", "Shop");
    engine::GameObject& entries = scrolledList(world, root);
    auto& shop = entries.addComponent<InventoryData>();
    shop.defaulticon = engine::Sprite::named(asset::accountPlaceholderSprite);
    // Stored first and then read back for the hidden entry, so the list component and child 0
    // share one recipe.
    shop.entryTemplate = shopEntry(world);
    addTemplateEntry(world, entries, shop.entryTemplate);
    // The operation is given as a string and matched by name at run time, so renaming one in
    // InventoryName means changing it here too.
    tabButton(world, root, "Orders", engine::controlFound<InventoryName>(world, "AchievementClick"));
    leftTabButton(world, root, "Contact", engine::controlFound<CheckAdsRemoved>(world, "ContactLinkOpen"));
    closeButton(world, root, engine::controlFound<InventoryName>(world, "ShopCancel"));
    buildShopDialogs(world, root, shop);
    return root;
}

// Assembles the orders panel the same way as the shop, with the Achievement component on the
// entries. Its tab leads back to the shop, so the two panels switch between each other.
engine::GameObject& buildOrders(engine::World& world) {
    engine::GameObject& root = bigPanel(world, "Achievement", "My orders");
    engine::GameObject& entries = scrolledList(world, root);
    auto& orders = entries.addComponent<Achievement>();
    orders.defaulticon = engine::Sprite::named(asset::accountPlaceholderSprite);
    orders.entryTemplate = orderEntry(world);
    addTemplateEntry(world, entries, orders.entryTemplate);
    emptyListNote(world, entries, "No orders yet");
    tabButton(world, root, "Shop", engine::controlFound<InventoryName>(world, "ShopClick"));
    closeButton(world, root, engine::controlFound<InventoryName>(world, "AchievementCancel"));
    engine::GameObject& congrates =
        dialog(world, root, "CongratesPanel", "Your order has arrived. Enjoy it!");
    ui::wayOut(ui::woodButton(world, "CloseButton", congrates, {0.5f, 0}, {0, 55}, {160, 60}, "OK",
                              deactivating(congrates)));
    // Gives the component the dialog that belongs to the tap on a "Received" tag, which calls its
    // CongratesClick operation.
    orders.CongratesPanel = congrates.handle();
    return root;
}

engine::GameObject& buildFriends(engine::World& world) {
    engine::GameObject& root = bigPanel(world, "MLM", "Friends");
    // Fits between the title, which ends 80 units below the frame's top, and the list, which
    // begins at 125: the caption covers 80 to 110.
    ui::text(ui::element(world, "Caption", *root.findChild("Frame"), {0.5f, 1}, {0, -95}, {440, 30}),
             "Friends who joined with your code", 22);
    engine::GameObject& entries = scrolledList(world, root);
    auto& friends = entries.addComponent<Friend>();
    friends.defaulticon = engine::Sprite::named(asset::accountPlaceholderSprite);
    friends.entryTemplate = friendEntry(world);
    addTemplateEntry(world, entries, friends.entryTemplate);
    emptyListNote(world, entries, "No friends yet — share your code");
    tabButton(world, root, "Invite", invitingFriends(world));
    closeButton(world, root, engine::controlFound<InventoryName>(world, "CancelMLM"));
    return root;
}

// Climbs to the topmost ancestor and returns the object itself when it has no parent. For a list
// component the path is Entries, ListView, Frame, panel root, so the result is what buildShop and
// its siblings return.
engine::GameObject& rootOf(engine::GameObject& object) {
    engine::GameObject* o = &object;
    while (o->parent() != nullptr) {
        o = o->parent();
    }
    return *o;
}

// Built anew on each call of buildShopPanels, with no search for a kept one. The canvas root stays
// active and only the panel inside is hidden, so the menu opens it through the handle stored here.
engine::GameObject& buildQuitPanel(engine::World& world, InventoryName& menu) {
    engine::GameObject& root = ui::canvasRoot(world, "QuitDialog", quitOrder);
    engine::GameObject& panel = dialog(world, root, "QuitPanel", "Leave the game? Your board is saved.");
    ui::woodButton(world, "QuitButton", panel, {0.5f, 0}, {-100, 60}, {170, 64}, "Quit",
                   engine::controlFound<InventoryName>(world, "QuitGame"));
    ui::wayOut(ui::woodButton(world, "StayButton", panel, {0.5f, 0}, {100, 60}, {170, 64}, "Stay",
                              engine::controlFound<InventoryName>(world, "CancelQuite")));
    menu.QuitPanel = panel.handle();
    return root;
}

} // namespace

void buildShopPanels(engine::World& world, engine::GameObject& canvas, engine::GameObject& boardObject) {
    auto& menu = world.createObject("InventoryName").addComponent<InventoryName>();
    // Taken afresh for every scene, since the board belongs to the scene while the lists may be
    // older than it.
    menu.Board = boardObject.handle();
    // The lists are kept across loads with their panels: a later scene opens the kept ones.
    const engine::Ref<InventoryData> keptShop = world.find<InventoryData>();
    // The search has to come before the build, because afterwards it would find the new list.
    // Building runs only when nothing was kept, so a second load reuses the panel instead of
    // adding another; orders and friends follow the same pattern.
    engine::GameObject& shop = keptShop ? rootOf(keptShop->object()) : buildShop(world);
    const engine::Ref<Achievement> keptOrders = world.find<Achievement>();
    menu.Achievement = (keptOrders ? rootOf(keptOrders->object()) : buildOrders(world)).handle();
    const engine::Ref<Friend> keptFriends = world.find<Friend>();
    menu.MLM = (keptFriends ? rootOf(keptFriends->object()) : buildFriends(world)).handle();
    menu.Shop = shop.handle();
    // Cannot be empty here: the list was either found above or built by buildShop just now.
    const InventoryData& shopList = *world.find<InventoryData>();
    // Copies the handles the shop component got when its dialogs were built. For a kept shop they
    // date from the earlier load and still name the same kept dialogs.
    menu.BuyPanel = shopList.ConfirmPanel;
    menu.OnlineOrderForm = shopList.OnlineOrederFOrmComplete;
    menu.ContactPanel = shopList.ContactMethodCongrates;
    buildQuitPanel(world, menu);

    // The name serves twice, as the visible label and, with "Button" appended, as the object's
    // name: "Shop" gives "ShopButton". The operation must be one that InventoryName registers.
    struct Opener {
        const char* name;
        const char* operation;
        const char* icon;
    };
    const std::array<Opener, 3> opens{{{"Shop", "ShopClick", asset::shopIconSprite},
                                       {"Orders", "AchievementClick", asset::ordersIconSprite},
                                       {"Friends", "MLMClick", asset::friendsIconSprite}}};
    // Three buttons filling the gap between the two offer tables, above the board's first row: an
    // icon to find at a glance over a label that keeps its size.
    for (std::size_t i = 0; i < opens.size(); ++i) {
        // Centres at -79, 0 and 79 with a width of 76 leave gaps of 3 units, and the row spans
        // -117 to 117 around the canvas middle.
        const engine::Vec2 size{76, 74};
        engine::GameObject& button = ui::element(world, std::string(opens[i].name) + "Button", canvas,
                                                 {0.5f, 1}, {-79 + 79 * static_cast<float>(i), -151}, size);
        ui::image(button, asset::woodButtonSprite).color = ui::buttonWood;
        button.addComponent<engine::Button>().addListener(
            engine::controlFound<InventoryName>(world, opens[i].operation));
        // The icon covers 8 to 46 units below the button's top, and the label ends 27 above its
        // bottom, which leaves 1 unit between them in a height of 74.
        ui::image(ui::element(world, "Icon", button, {0.5f, 1}, {0, -27}, {38, 38}), opens[i].icon, false);
        ui::text(ui::element(world, "Label", button, {0.5f, 0}, {0, 16}, {size.x - 4, 22}), opens[i].name, 16,
                 ui::cream, true);
    }
}

} // namespace game
